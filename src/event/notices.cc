#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "data/change_log.h"
#include "data/replace.h"
#include "event/event.h"

namespace tw {
namespace {

// The elements of the list bound to h, from its first to its end.
std::vector<REGISTRATION> ReadList(RecordHandle& h, REGISTRATION& buffer) {
  std::vector<REGISTRATION> list;
  h.Reset();
  while (!h.Eof()) {
    h.Read(buffer);
    list.push_back(buffer);
  }
  return list;
}

// The user numbers of every name on the list, in file order, from one
// read of the user file.
std::unordered_map<std::string, std::vector<std::int32_t>> UserNumbers(
    State& s, const std::vector<REGISTRATION>& list) {
  std::unordered_map<std::string, std::vector<std::int32_t>> numbers;
  for (const REGISTRATION& e : list) numbers.try_emplace(e.USERNAME.str());
  s.F.Reset();
  std::int32_t number = 0;
  while (!s.F.Eof()) {
    s.F.Read(s.TWUSERS);
    ++number;
    auto it = numbers.find(s.TWUSERS.USERNAME.str());
    if (it != numbers.end()) it->second.push_back(number);
  }
  s.F.Close();
  return numbers;
}

// Writes the notices of one run. The warning text is read once, at the
// first user matched; the notice directory is looked up and listed once,
// at the first notice; each user's notice is written once however many
// elements name them; and all of them are forced to disk together at the
// end, before the marking pass records that they went out.
class NoticeWriter {
 public:
  explicit NoticeWriter(State& s) : s_(s) {}

  // The user numbered `number` matched an element; `due` when the element
  // is not yet notified.
  void Matched(std::int32_t number, std::string_view name, bool due) {
    // Read also for a notified element: a missing text stops the run.
    if (!have_text_) ReadWarning();
    if (!due || !written_.insert(number).second) return;
    if (!have_dir_) FindDirectory();
    // An existing notice keeps its spelling: 5.bbs is rewritten, no 5.BBS
    // made beside it.
    const std::string file = names_.Spelling(std::to_string(number) + ".BBS");
    s_.L.BindIn(*s_.notices, file);
    s_.L.Rewrite();
    text_.ForEachLine([&](std::string_view line) { s_.L.WriteLn(line); });
    s_.L.Close();
    written_names_.push_back(file);
    log_.Add(NoticeLine(s_.clock->Now(), number, name, s_.L.name()));
  }

  // The notices, then their lines in the change log: a line never names a
  // notice that is not on disk.
  void Commit(Loc loc = Loc::current()) {
    if (!written_names_.empty()) Check(s_.notices->Sync(written_names_), PlaceOf(loc));
    if (!NoticesLogged()) log_.Append(*s_.fs);
  }

 private:
  void ReadWarning() {
    s_.K.Reset();
    while (!s_.K.Eof()) text_.Add(s_.K.ReadLn());
    s_.K.Close();
    have_text_ = true;
  }

  // DIR\NUMBER.BBS, the directory used whole and never the root by
  // default; its components and the notice names match ignoring case.
  // The event run opened it in its pre-flight; a recovery opens it here,
  // under the same rules.
  void FindDirectory(Loc loc = Loc::current()) {
    const std::string arg = s_.ParamStr(3);
    if (arg.empty())
      RuntimeError(3, PlaceOf(loc), "cannot write the notices: no notice directory given");
    if (!s_.notices) {
      const std::string dir = DiskNameOf(*s_.fs, HostName(arg), PlaceOf(loc, 1));
      if (int rc = s_.fs->OpenDirectory(dir, &s_.notices)) {
        FileError(s_.fs, rc, PlaceOf(loc, 2), "list the notice directory " + dir);
      }
    }
    std::vector<std::string> names;
    if (int rc = s_.notices->List(&names)) {
      FileError(s_.fs, rc, PlaceOf(loc, 2), "list the notice directory " + s_.notices->path());
    }
    names_ = DirectoryNames(names);
    have_dir_ = true;
  }

  State& s_;
  bool have_text_ = false;
  WarningText text_;
  bool have_dir_ = false;
  DirectoryNames names_;
  std::unordered_set<std::int32_t> written_;
  std::vector<std::string> written_names_;  // in the notice directory
  ChangeLog log_{*s_.clock, "notice"};
};

}  // namespace

void WRITENOTICES(State& s) {
  s.J.Bind(kNotifyFile);
  s.K.Bind(kWarningFile);
  const std::vector<REGISTRATION> list = ReadList(s.J, s.TWREGISTER);
  s.J.Close();
  const auto numbers = UserNumbers(s, list);
  NoticeWriter notices(s);
  // In list order, and within an element in user-file order.
  for (const REGISTRATION& e : list) {
    for (std::int32_t number : numbers.at(e.USERNAME.str())) {
      notices.Matched(number, e.USERNAME.view(), e.NOTIFIED == 0);
    }
  }
  notices.Commit();
}

void MARKNOTIFIED(State& s) {
  std::unordered_set<std::string> names;
  for (const REGISTRATION& e : ReadList(s.J, s.TWREGISTER)) names.insert(e.USERNAME.str());
  // One pass over the register marks every entry of every notified name.
  if (!names.empty()) {
    const MarkEntries edit(Names(names.begin(), names.end()));
    RecordHandle register_backup(s.fs, kRegisterRecordSize);
    ReplaceThrough(s.G, register_backup, kRegisterBackup, edit, s.TWREG);
  }
  s.J.Close();
  EraseList(s.J);
}

}  // namespace tw
