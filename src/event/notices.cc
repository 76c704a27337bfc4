#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/block_vector.h"
#include "data/change_log.h"
#include "data/names.h"
#include "data/replace.h"
#include "event/event.h"

namespace tw {
namespace {

// The notify list as the notice pass uses it: each element's name and
// whether it was notified, in list order, and its names indexed once for
// lookup. The names lie back to back in blocks, with where each begins
// and its length: the name's length and thirteen bytes and a bit an
// element, index included, where a whole record and a view of its name
// took over fifty.
class NotifyList {
 public:
  static constexpr std::uint32_t kNone = NameIndex::kNone;

  // Reads the list bound to h, from its first element to its end.
  NotifyList(RecordHandle& h, REGISTRATION& buffer) {
    h.Reset();
    while (!h.Eof()) {
      h.Read(buffer);
      Add(buffer);
    }
    index_.Build(names_);
  }

  std::size_t size() const { return names_.size(); }
  std::string_view Name(std::size_t i) const { return names_[i]; }
  bool Notified(std::size_t i) const { return notified_[i]; }
  // Every key (see Key) is below this bound.
  std::uint32_t KeyBound() const { return static_cast<std::uint32_t>(index_.size()); }
  // Where the name's elements begin in the list's index, or kNone.
  std::uint32_t Key(std::string_view name) const { return index_.Find(names_, name); }

 private:
  void Add(const REGISTRATION& e) {
    names_.push_back(e.USERNAME.view());
    notified_.push_back(e.NOTIFIED != 0);
  }

  PackedNames names_;           // every element's name
  std::vector<bool> notified_;  // each element's NOTIFIED, as read
  NameIndex index_;
};

// The user numbers of every name on the list, in file order, from one
// read of the user file. By the name's key: the first user's number, and
// apart the (key, number) of each further user, as nearly every name has
// one user: four bytes a name, where a pair per user took eight.
class UserNumbers {
 public:
  UserNumbers(State& s, const NotifyList& list) : first_(list.KeyBound(), 0) {
    s.F.Reset();
    std::int32_t number = 0;
    while (!s.F.Eof()) {
      s.F.Read(s.TWUSERS);
      ++number;
      const std::uint32_t key = list.Key(s.TWUSERS.USERNAME.view());
      if (key == NotifyList::kNone) continue;
      if (first_[key] == 0) {
        first_[key] = number;
      } else {
        more_.emplace_back(key, number);
      }
    }
    s.F.Close();
    // By key; a name's numbers stay in file order.
    std::stable_sort(more_.begin(), more_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  }

  // Calls f with each number of a user of the name of `key`, in file order.
  template <typename F>
  void ForEach(std::uint32_t key, F f) const {
    if (key == NotifyList::kNone || first_[key] == 0) return;
    f(first_[key]);
    auto it = std::lower_bound(more_.begin(), more_.end(), key,
                               [](const auto& p, std::uint32_t k) { return p.first < k; });
    for (; it != more_.end() && it->first == key; ++it) f(it->second);
  }

 private:
  std::vector<std::int32_t> first_;  // by key; 0 when no user bears the name
  std::vector<std::pair<std::uint32_t, std::int32_t>> more_;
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
    const std::string file = FileName(number);
    s_.L.BindIn(*s_.notices, file);
    s_.L.Rewrite();
    text_.ForEachLine([&](std::string_view line) { s_.L.WriteLn(line); });
    s_.L.Close();
    written_numbers_.push_back(number);
    log_.Add(NoticeLine(s_.clock->Now(), number, name, s_.L.name()));
  }

  // The notices, then their lines in the change log: a line never names a
  // notice that is not on disk.
  void Commit(Loc loc = Loc::current()) {
    if (!written_numbers_.empty()) {
      Check(s_.notices->SyncEach(WrittenNames(*this)), PlaceOf(loc));
    }
    if (!NoticesLogged()) log_.Append(*s_.fs);
  }

 private:
  // The notice names, rebuilt from the numbers in the order written; the
  // spelling of each was chosen from the one listing, which is kept.
  class WrittenNames final : public NameSource {
   public:
    explicit WrittenNames(const NoticeWriter& w) : w_(w) {}
    void ForEach(const std::function<void(const std::string&)>& each) const override {
      for (std::size_t i = 0; i < w_.written_numbers_.size(); ++i) {
        each(w_.FileName(w_.written_numbers_[i]));
      }
    }

   private:
    const NoticeWriter& w_;
  };

  // An existing notice keeps its spelling: 5.bbs is rewritten, no 5.BBS
  // made beside it.
  std::string FileName(std::int32_t number) const {
    return names_.Spelling(std::to_string(number) + ".BBS");
  }

  // Whether the user's notice went out already; marks it written if not.
  bool AlreadyWritten(std::int32_t number) {
    const auto i = static_cast<std::size_t>(number);
    if (i >= written_.size()) written_.resize(i + 1);
    if (written_[i]) return true;
    written_[i] = true;
    return false;
  }

  // Read by count: as many bytes as the pre-flight checked, or (in a
  // recovery, which has none) as it holds now within the bound.
  void ReadWarning() {
    const std::uint64_t size = s_.warning_size ? *s_.warning_size : WarningSize(s_);
    s_.K.ResetCounted(size);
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
    if (int rc = s_.notices->ListDos(&names)) {
      FileError(s_.fs, rc, PlaceOf(loc, 2), "list the notice directory " + s_.notices->path());
    }
    // Only NUMBER.BBS names are looked up in it.
    names_ = DirectoryNames(names, /*dos_only=*/true);
    have_dir_ = true;
  }

  State& s_;
  bool have_text_ = false;
  WarningText text_;
  bool have_dir_ = false;
  DirectoryNames names_;
  std::vector<bool> written_;                  // by user number
  BlockVector<std::int32_t> written_numbers_;  // the users of the notices, in order
  ChangeLog log_{*s_.clock, "notice"};
};

}  // namespace

std::uint64_t WarningSize(State& s, Loc loc) {
  s.K.Bind(kWarningFile);
  s.K.Reset(loc);
  const std::uint64_t size = s.K.Size(loc);
  s.K.Close(loc);
  if (size > kWarningLimit) {
    RuntimeError(203, PlaceOf(loc, 1),
                 "cannot read " + s.K.name() + ": it holds " + std::to_string(size) +
                     " bytes, more than the " + std::to_string(kWarningLimit) +
                     " a warning text may hold");
  }
  return size;
}

void WRITENOTICES(State& s) {
  s.J.Bind(kNotifyFile);
  s.K.Bind(kWarningFile);
  const NotifyList list(s.J, s.TWREGISTER);
  s.J.Close();
  const UserNumbers numbers(s, list);
  NoticeWriter notices(s);
  // In list order, and within an element in user-file order.
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string_view name = list.Name(i);
    numbers.ForEach(list.Key(name),
                    [&](std::int32_t number) { notices.Matched(number, name, !list.Notified(i)); });
  }
  notices.Commit();
}

void MARKNOTIFIED(State& s) {
  // The list's names, read straight into the packed set.
  Names names;
  s.J.Reset();
  while (!s.J.Eof()) {
    s.J.Read(s.TWREGISTER);
    names.insert(s.TWREGISTER.USERNAME.view());
  }
  // One pass over the register marks every entry of every notified name.
  if (!names.empty()) {
    const MarkEntries edit(std::move(names));
    RecordHandle register_backup(s.fs, kRegisterRecordSize);
    // The entries marked are logged once the new register is on disk.
    ChangeLog log(*s.clock, "mark");
    EntryLog entries(log);
    ReplaceThrough(s.G, register_backup, kEventRegisterCycle.backup, edit, s.TWREG,
                   entries.Hooks(*s.fs));
  }
  s.J.Close();
  EraseList(s.J);
}

}  // namespace tw
