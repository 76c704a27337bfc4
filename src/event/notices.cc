#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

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
  s.INCREMENT = 0;
  while (!s.F.Eof()) {
    s.F.Read(s.TWUSERS);
    ++s.INCREMENT;
    auto it = numbers.find(s.TWUSERS.USERNAME.str());
    if (it != numbers.end()) it->second.push_back(s.INCREMENT);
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
  void Matched(std::int32_t number, bool due) {
    // Read also for a notified element: a missing text stops the run.
    if (!have_text_) ReadWarning();
    if (!due || !written_.insert(number).second) return;
    if (!have_dir_) FindDirectory();
    // An existing notice keeps its spelling: 5.bbs is rewritten, no 5.BBS
    // made beside it.
    s_.L.BindExact(dir_ + "/" + names_.Spelling(std::to_string(number) + ".BBS"));
    s_.L.Rewrite();
    text_.ForEachLine([&](std::string_view line) { s_.L.WriteLn(line); });
    s_.L.Close();
    paths_.push_back(s_.L.name());
  }

  void Commit(Loc loc = Loc::current()) {
    if (!paths_.empty()) Check(s_.fs->SyncFiles(paths_), PlaceOf(loc));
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
  void FindDirectory(Loc loc = Loc::current()) {
    const std::string arg = s_.ParamStr(3);
    if (arg.empty())
      RuntimeError(3, PlaceOf(loc), "cannot write the notices: no notice directory given");
    dir_ = DiskNameOf(*s_.fs, HostName(arg), PlaceOf(loc, 1));
    std::vector<std::string> names;
    if (int rc = s_.fs->List(dir_, &names)) {
      FileError(s_.fs, rc, PlaceOf(loc, 2), "list the notice directory " + dir_);
    }
    names_ = DirectoryNames(names);
    have_dir_ = true;
  }

  State& s_;
  bool have_text_ = false;
  WarningText text_;
  bool have_dir_ = false;
  std::string dir_;
  DirectoryNames names_;
  std::unordered_set<std::int32_t> written_;
  std::vector<std::string> paths_;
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
    s.TWREGISTER = e;
    for (std::int32_t number : numbers.at(e.USERNAME.str())) {
      s.INCREMENT = number;
      notices.Matched(number, e.NOTIFIED == 0);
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
    ReplaceThrough(s.G, s.I, kRegisterBackup, edit, s.TWREG);
  }
  s.J.Close();
  EraseList(s.J);
}

}  // namespace tw
