#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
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
// read of the user file. Kept flat rather than a hash map of strings: the
// list's names sorted once, and a (name, number) pair per user matched.
class UserNumbers {
 public:
  UserNumbers(State& s, const std::vector<REGISTRATION>& list) {
    for (const REGISTRATION& e : list) names_.push_back(e.USERNAME.view());
    std::sort(names_.begin(), names_.end());
    names_.erase(std::unique(names_.begin(), names_.end()), names_.end());
    s.F.Reset();
    std::int32_t number = 0;
    while (!s.F.Eof()) {
      s.F.Read(s.TWUSERS);
      ++number;
      const std::uint32_t i = Index(s.TWUSERS.USERNAME.view());
      if (i != kNone) numbers_.emplace_back(i, number);
    }
    s.F.Close();
    // By name; a name's numbers stay in file order.
    std::stable_sort(numbers_.begin(), numbers_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  }

  // Calls f with each number of a user of the name, in file order.
  template <typename F>
  void ForEach(std::string_view name, F f) const {
    const std::uint32_t i = Index(name);
    if (i == kNone) return;
    auto first = std::lower_bound(numbers_.begin(), numbers_.end(), i,
                                  [](const auto& p, std::uint32_t n) { return p.first < n; });
    for (auto it = first; it != numbers_.end() && it->first == i; ++it) f(it->second);
  }

 private:
  static constexpr std::uint32_t kNone = UINT32_MAX;
  std::uint32_t Index(std::string_view name) const {
    auto it = std::lower_bound(names_.begin(), names_.end(), name);
    if (it == names_.end() || *it != name) return kNone;
    return static_cast<std::uint32_t>(it - names_.begin());
  }

  std::vector<std::string_view> names_;  // into the list, which outlives this
  std::vector<std::pair<std::uint32_t, std::int32_t>> numbers_;
};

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
    if (!due || AlreadyWritten(number)) return;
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
  // Whether the user's notice went out already; marks it written if not.
  bool AlreadyWritten(std::int32_t number) {
    const auto i = static_cast<std::size_t>(number);
    if (i >= written_.size()) written_.resize(i + 1);
    if (written_[i]) return true;
    written_[i] = true;
    return false;
  }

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
  std::vector<bool> written_;               // by user number
  std::vector<std::string> written_names_;  // in the notice directory
  ChangeLog log_{*s_.clock, "notice"};
};

}  // namespace

void WRITENOTICES(State& s) {
  s.J.Bind(kNotifyFile);
  s.K.Bind(kWarningFile);
  const std::vector<REGISTRATION> list = ReadList(s.J, s.TWREGISTER);
  s.J.Close();
  const UserNumbers numbers(s, list);
  NoticeWriter notices(s);
  // In list order, and within an element in user-file order.
  for (const REGISTRATION& e : list) {
    numbers.ForEach(e.USERNAME.view(), [&](std::int32_t number) {
      notices.Matched(number, e.USERNAME.view(), e.NOTIFIED == 0);
    });
  }
  notices.Commit();
}

void MARKNOTIFIED(State& s) {
  Names names;
  for (const REGISTRATION& e : ReadList(s.J, s.TWREGISTER)) names.insert(e.USERNAME.str());
  // One pass over the register marks every entry of every notified name.
  if (!names.empty()) {
    const MarkEntries edit(std::move(names));
    RecordHandle register_backup(s.fs, kRegisterRecordSize);
    ReplaceThrough(s.G, register_backup, kEventRegisterCycle.backup, edit, s.TWREG);
  }
  s.J.Close();
  EraseList(s.J);
}

}  // namespace tw
