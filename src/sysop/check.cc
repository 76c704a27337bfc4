// The health check reads every board file once and judges each leftover
// work file by what a finished or an interrupted replace cycle leaves:
// a backup is only called stale when the live file holds the finished
// change exactly, and "put back" only when the live file is the start of
// it, so following the advice never loses a record.
#include "sysop/check.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "data/board_files.h"
#include "data/cp437.h"
#include "data/datetime.h"
#include "data/lost_register.h"
#include "data/record_edits.h"
#include "data/records.h"
#include "repair/recover.h"
#include "sysop/forecast.h"
#include "sysop/notice_outlook.h"
#include "sysop/subscriptions.h"

namespace tw {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Entries = std::vector<REGISTRATION>;

struct BoardFile {
  std::string path;  // as spelled on disk, or the DOS name when missing
  // Its bytes, when it was read; the user file and the register, which
  // may be far larger than the rest, are read through in blocks and only
  // their sizes kept.
  std::optional<Bytes> bytes;
  std::optional<std::uint64_t> size;  // when it was read
  FileKind kind = FileKind::kNone;
};

// What stands under one board file's name, not read: the warning text,
// which only the run reads (its pre-flight judges it, and the run foreseen
// below tells its stop).
bool Look(FileSystem& fs, const std::string& name, BoardFile* f, std::string* error) {
  f->path = name;
  if (int rc = ResolveName(fs, name, &f->path)) {
    *error = BoardFileText(name) + ": cannot list its directory: " + Reason(fs, rc);
    return false;
  }
  f->kind = fs.KindOf(f->path);
  return true;
}

// Reads one board file; false (with *error) only when it is there but
// cannot be read.
bool Load(FileSystem& fs, const std::string& name, BoardFile* f, std::string* error,
          bool keep = true, std::size_t record_size = kUserRecordSize) {
  f->path = name;
  if (int rc = ResolveName(fs, name, &f->path)) {
    *error = BoardFileText(name) + ": cannot list its directory: " + Reason(fs, rc);
    return false;
  }
  // A link or a FIFO is not read (nor waited on): the program itself
  // refuses it, which is a finding of its own.
  f->kind = fs.KindOf(f->path);
  if (f->kind != FileKind::kRegular && f->kind != FileKind::kNone) return true;
  bool missing = false;
  if (!keep) {
    // Read through once, so a file that cannot be read fails here as it
    // would read whole.
    if (!CanReadBoardFile(fs, f->path, error, &missing)) return false;
    if (missing) return true;
    std::uint64_t size = 0;
    if (!ForEachRecord(
            fs, f->path, record_size, [](const std::uint8_t*) {}, &size, error)) {
      return false;
    }
    f->size = size;
    return true;
  }
  Bytes bytes;
  if (!ReadBoardFile(fs, f->path, &bytes, error, &missing)) return false;
  if (!missing) {
    f->size = bytes.size();
    f->bytes = std::move(bytes);
  }
  return true;
}

struct Board {
  BoardFile users, reg, warning, users_jvb, register_jvb, runout, notify;
};

// The record files are read through in blocks and only their sizes kept:
// the judges of the leftovers read the register's entries when they need
// them, and compare the user file's backup in blocks.
bool LoadBoard(FileSystem& fs, Board* b, std::string* error) {
  return Load(fs, kUserFile, &b->users, error, /*keep=*/false) &&
         Load(fs, kRegisterFile, &b->reg, error, /*keep=*/false, kRegisterRecordSize) &&
         Look(fs, kWarningFile, &b->warning, error) &&
         Load(fs, kUserBackup, &b->users_jvb, error, /*keep=*/false) &&
         Load(fs, kRegisterBackup, &b->register_jvb, error, /*keep=*/false, kRegisterRecordSize) &&
         Load(fs, kRunOutFile, &b->runout, error, /*keep=*/false, kRegisterRecordSize) &&
         Load(fs, kNotifyFile, &b->notify, error, /*keep=*/false, kRegisterRecordSize);
}

// Whether the live user file agrees with its backup in every byte the
// program does not own, over the live file's `size` bytes: both read side
// by side in blocks. Unset when either cannot be read that far.
std::optional<bool> UserFilesAgree(FileSystem& fs, const std::string& live,
                                   const std::string& backup, std::uint64_t size) {
  return CompareInBlocks(
      fs, live, backup, size,
      [](std::uint64_t at, const std::uint8_t* x, const std::uint8_t* y, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
          if (x[i] != y[i] && !ProgramOwnsUserByte((at + i) % kUserRecordSize)) {
            return false;
          }
        }
        return true;
      });
}

Leftover JudgeUserBackup(FileSystem& fs, const Board& b) {
  Leftover l{b.users_jvb.path, b.users.path, Verdict::kByHand, ""};
  if (!b.users.size) {
    l.verdict = Verdict::kPutBack;
    l.reason = "TWUSERS.DAT is missing";
    return l;
  }
  const std::uint64_t live = *b.users.size, backup = *b.users_jvb.size;
  if (backup == 0) return {l.backup, l.live, Verdict::kStale, "it is empty"};
  std::optional<bool> agree =
      live <= backup ? UserFilesAgree(fs, b.users.path, b.users_jvb.path, live) : false;
  if (!agree) {
    l.reason = "it or TWUSERS.DAT cannot be read through";
  } else if (*agree && live == backup) {
    l.verdict = Verdict::kStale;
    l.reason = "TWUSERS.DAT holds every record of it, changed only in levels and start dates";
  } else if (*agree) {
    l.verdict = Verdict::kPutBack;
    l.reason = "TWUSERS.DAT stops after " + std::to_string(live) + " of its " +
               std::to_string(backup) + " bytes";
  } else {
    l.reason = "TWUSERS.DAT differs from it beyond levels and start dates";
  }
  return l;
}

// --- the register: the event drops or marks the entries of names, the
// console puts a new entry in front and may drop the user's old ones.
//
// A register and its backup may hold a million entries each, and every
// name of a list is a possible pass: no edited copy is made for a try.
// The backup is held, the live register read through for each
// comparison; a try walks the backup as the edit leaves it beside it,
// and the tries of one name at a time are decided from a table of where
// each name stands in the backup.

// The whole entries of a register file read, unset when it was not: a
// torn tail is left out. Read whole a moment ago, a file that fails now
// is judged as far as it could be read.
std::optional<Entries> ReadEntries(FileSystem& fs, const BoardFile& f) {
  if (!f.size) return std::nullopt;
  Entries entries;
  entries.reserve(static_cast<std::size_t>(*f.size / kRegisterRecordSize));
  std::uint64_t size = 0;
  std::string error;
  ForEachRecord(
      fs, f.path, kRegisterRecordSize,
      [&](const std::uint8_t* record) {
        REGISTRATION e;
        Decode(record, &e);
        entries.push_back(e);
      },
      &size, &error);
  return entries;
}

// The names of a list of entries, matched byte for byte as the edits
// match them: the entries' places sorted by name (then by place), so a
// name's entries lie together, its first place first. A byte of flags
// beside each place holds what is learnt of the name, at its group's
// start. Five bytes an entry, and no name copied.
class NameTable {
 public:
  static constexpr std::size_t kNone = SIZE_MAX;
  static constexpr std::uint8_t kKnown = 1, kStarted = 2;  // of the users' names

  explicit NameTable(const Entries& entries) : entries_(entries), flags_(entries.size()) {
    order_.resize(entries.size());
    for (std::size_t i = 0; i < order_.size(); ++i) order_[i] = static_cast<std::uint32_t>(i);
    std::sort(order_.begin(), order_.end(), [&](std::uint32_t a, std::uint32_t b) {
      const std::string_view x = NameAt(a), y = NameAt(b);
      return x != y ? x < y : a < b;
    });
  }

  // The start of the group of `name` in the sorted places, or kNone.
  std::size_t Find(std::string_view name) const {
    auto it = std::lower_bound(order_.begin(), order_.end(), name,
                               [&](std::uint32_t i, std::string_view n) { return NameAt(i) < n; });
    if (it == order_.end() || NameAt(*it) != name) return kNone;
    return static_cast<std::size_t>(it - order_.begin());
  }
  bool Has(std::string_view name) const { return Find(name) != kNone; }
  std::size_t GroupEnd(std::size_t group) const {
    std::size_t end = group + 1;
    while (end < order_.size() && NameAt(order_[end]) == NameAt(order_[group])) ++end;
    return end;
  }
  // The first place of the group's name, how many entries bear it, and
  // the first of them a marking would change.
  std::size_t First(std::size_t group) const { return order_[group]; }
  std::size_t Count(std::size_t group) const { return GroupEnd(group) - group; }
  std::size_t FirstUnmarked(std::size_t group) const {
    for (std::size_t i = group, end = GroupEnd(group); i < end; ++i) {
      if (entries_[order_[i]].NOTIFIED != 1) return order_[i];
    }
    return kNone;
  }
  std::uint8_t& Flags(std::size_t group) { return flags_[group]; }
  std::uint8_t Flags(std::size_t group) const { return flags_[group]; }

  // Each name once, by the start of its group.
  template <typename F>
  void ForEachName(F each) const {
    for (std::size_t g = 0; g < order_.size(); g = GroupEnd(g)) each(NameAt(order_[g]), g);
  }

 private:
  std::string_view NameAt(std::uint32_t i) const { return entries_[i].USERNAME.view(); }

  const Entries& entries_;
  std::vector<std::uint32_t> order_;
  std::vector<std::uint8_t> flags_;
};

// The live register, its entries handed out one by one on each reading,
// the first `skip` of them left out. Read through a moment ago: a file
// that fails now is judged as far as it could be read.
struct Live {
  FileSystem* fs;
  std::string path;
  bool torn = false;
  std::size_t skip = 0;

  // Gives the number of entries handed out.
  template <typename Each>
  std::size_t Read(Each each) const {
    std::size_t at = 0, given = 0;
    std::uint64_t size = 0;
    std::string error;
    ForEachRecord(
        *fs, path, kRegisterRecordSize,
        [&](const std::uint8_t* record) {
          if (at++ < skip) return;
          REGISTRATION e;
          Decode(record, &e);
          each(e, given++);
        },
        &size, &error);
    return given;
  }
};

// Whether the live file is a finished result, or the start of one cut
// short. When it is both (two results fit), the contents cannot tell.
struct Fit {
  bool finished = false;
  bool cut_short = false;
  // A result of `size` entries whose start the live file's `live` whole
  // entries are (`start`), or are not.
  void Take(std::size_t live, bool torn, bool start, std::size_t size) {
    if (!start || live > size) return;
    if (!torn && live == size) finished = true;
    if (torn || live < size) cut_short = true;
  }
};

// Tries the backup as `keep` leaves it: `keep` edits an entry in place
// and says whether it stays.
template <typename Keep>
void TryEdited(Fit* fit, const Live& live, const Entries& backup, Keep keep) {
  std::size_t at = 0, size = 0;
  REGISTRATION e;
  auto next = [&] {
    while (at < backup.size()) {
      e = backup[at++];
      if (keep(e)) return true;
    }
    return false;
  };
  bool start = true;
  const std::size_t count = live.Read([&](const REGISTRATION& l, std::size_t) {
    if (!start) return;
    if (!next() || !SameEntry(l, e)) {
      start = false;
      return;
    }
    ++size;
  });
  if (!start) return;
  while (next()) ++size;
  fit->Take(count, live.torn, start, size);
}

void TryEdit(Fit* fit, const Live& live, const Entries& backup,
             const RecordEdit<REGISTRATION>& edit) {
  TryEdited(fit, live, backup, [&](REGISTRATION& e) { return edit.Apply(e) != EditAction::kDrop; });
}

// The tries of each name of `names` that `could` allow on its own, its
// entries dropped from the backup (`drop`) or marked. An edit of one name
// leaves the backup as it is before that name's first entry it changes,
// and changes that entry: with `p` the entries live and backup share at
// their start, a live file that goes on after them fits only the name of
// backup[p], tried whole; one that ends there is the start of every
// result whose first change lies at or after p, and the result's length
// alone tells finished from cut short.
template <typename Could>
void TryEachName(Fit* fit, const Live& live, const Entries& backup, const NameTable& in_backup,
                 const NameTable& names, bool drop, Could could) {
  std::size_t p = 0;
  bool parted = false;
  const std::size_t count = live.Read([&](const REGISTRATION& l, std::size_t i) {
    parted = parted || i >= backup.size() || !SameEntry(l, backup[i]);
    if (!parted) p = i + 1;
  });
  if (p < count) {
    if (p == backup.size()) return;  // no result is longer than the backup
    const std::string name = backup[p].USERNAME.str();
    const std::size_t group = names.Find(name);
    if (group == NameTable::kNone || !could(names.Flags(group))) return;
    if (drop) {
      TryEdit(fit, live, backup, DropEntries(Names{name}));
    } else {
      TryEdit(fit, live, backup, MarkEntries(Names{name}));
    }
    return;
  }
  names.ForEachName([&](std::string_view name, std::size_t group) {
    if (!could(names.Flags(group))) return;
    const std::size_t at = in_backup.Find(name);
    std::size_t first = NameTable::kNone, size = backup.size();
    if (at != NameTable::kNone) {
      first = drop ? in_backup.First(at) : in_backup.FirstUnmarked(at);
      if (drop) size -= in_backup.Count(at);
    }
    if (first == NameTable::kNone || first >= p) fit->Take(count, live.torn, true, size);
  });
}

// What one pass of the expiry run can leave as the finished register: the
// backup with the entries of one name of its lists dropped or marked, or
// (a run that does a whole list at once) of every name on it. Without
// names on the lists any name of the backup may have been the pass's.
Fit EventFit(FileSystem& fs, const Board& b, const Entries& backup, NameTable& in_backup,
             const Live& live) {
  const Entries runout_list = ReadEntries(fs, b.runout).value_or(Entries{});
  const Entries notify_list = ReadEntries(fs, b.notify).value_or(Entries{});
  // The lists are never synced: after a crash they may be empty.
  const bool lists = !runout_list.empty() || !notify_list.empty();
  std::optional<NameTable> runout_table, notify_table;
  if (lists) {
    runout_table.emplace(runout_list);
    notify_table.emplace(notify_list);
  }
  // Without the lists both are the backup's names, and the flags of one
  // table serve both.
  NameTable& runout = lists ? *runout_table : in_backup;
  NameTable& notify = lists ? *notify_table : in_backup;
  // The user rewrite comes before both passes and clears the start of
  // every user of a run-out name, so a name whose users still have a
  // start was not purged, and one whose users have none was not marked
  // (its entries went in the purge before). Only the lists' names are
  // looked up: no user's name is kept.
  if (b.users.size) {
    std::uint64_t size = 0;
    std::string error;
    ForEachRecord(
        fs, b.users.path, kUserRecordSize,
        [&](const std::uint8_t* record) {
          USERS u;
          Decode(record, &u);
          const std::uint8_t flags =
              NameTable::kKnown | (u.SUBSCRIPTIONDATE != 0 ? NameTable::kStarted : 0);
          for (NameTable* t : {&runout, &notify}) {
            const std::size_t group = t->Find(u.USERNAME.view());
            if (group != NameTable::kNone) t->Flags(group) |= flags;
            if (!lists) break;
          }
        },
        &size, &error);
  }
  auto could_drop = [](std::uint8_t f) { return !(f & NameTable::kStarted); };
  auto could_mark = [](std::uint8_t f) {
    return !(f & NameTable::kKnown) || (f & NameTable::kStarted);
  };
  Fit fit;
  // The whole lists, with the edits' rule: a name matches byte for byte.
  TryEdited(&fit, live, backup, [&](REGISTRATION& e) { return !runout.Has(e.USERNAME.view()); });
  TryEdited(&fit, live, backup, [&](REGISTRATION& e) {
    if (notify.Has(e.USERNAME.view())) e.NOTIFIED = 1;
    return true;
  });
  TryEachName(&fit, live, backup, in_backup, runout, true, could_drop);
  TryEachName(&fit, live, backup, in_backup, notify, false, could_mark);
  return fit;
}

Leftover FromFit(Leftover l, const Fit& fit, const char* finished, const char* cut) {
  if (fit.finished && fit.cut_short) {
    l.reason = std::string("REGISTER.DAT may be ") + finished + " or " + cut;
  } else if (fit.finished) {
    l.verdict = Verdict::kStale;
    l.reason = std::string("REGISTER.DAT holds ") + finished;
  } else if (fit.cut_short) {
    l.verdict = Verdict::kPutBack;
    l.reason = std::string("REGISTER.DAT is ") + cut;
  }
  return l;
}

Leftover JudgeRegisterBackup(FileSystem& fs, const Board& b) {
  Leftover l{b.register_jvb.path, b.reg.path, Verdict::kByHand, ""};
  if (!b.reg.size) {
    l.verdict = Verdict::kPutBack;
    l.reason = "REGISTER.DAT is missing";
    return l;
  }
  if (*b.register_jvb.size == 0) return {l.backup, l.live, Verdict::kStale, "it is empty"};
  const Entries backup = ReadEntries(fs, b.register_jvb).value_or(Entries{});
  const Live live{&fs, b.reg.path, *b.reg.size % kRegisterRecordSize != 0};
  NameTable in_backup(backup);
  l = FromFit(l, EventFit(fs, b, backup, in_backup, live), "the finished pass of the expiry run",
              "cut short by an interrupted pass of the expiry run");
  if (l.reason.empty()) {
    l.reason = "REGISTER.DAT holds entries that no pass of the expiry run makes from it";
  }
  return l;
}

// `part` appears in `whole` in order; an entry repeated in `part` (the
// run-out list names an entry once for each user of its name) may stand
// once in `whole`.
bool Within(const Entries& part, const Live& whole) {
  std::size_t j = 0;
  whole.Read([&](const REGISTRATION& e, std::size_t) {
    while (j < part.size() && SameEntry(part[j], e)) ++j;
  });
  return j == part.size();
}

// What the console leaves from its backup: subscribe (a new entry, then
// the backup), change (a new entry, then the backup without its name) or
// kill (the backup without one name).
Fit ConsoleFit(const Entries& backup, const NameTable& in_backup, const Live& live) {
  Fit fit;
  std::optional<REGISTRATION> front;
  live.Read([&](const REGISTRATION& e, std::size_t i) {
    if (i == 0) front = e;
  });
  if (front) {
    Live rest = live;
    rest.skip = 1;
    TryEdited(&fit, rest, backup, [](REGISTRATION&) { return true; });
    TryEdit(&fit, rest, backup, DropEntries(Names{front->USERNAME.view()}));
  } else {
    fit.cut_short = !backup.empty();
  }
  TryEachName(&fit, live, backup, in_backup, in_backup, true, [](std::uint8_t) { return true; });
  return fit;
}

// TWRUNOUT.JVB is the console's backup of the register or the expiry
// run's list of ended entries. A list is never the only copy of anything;
// a backup is, so it is called stale only when nothing of it would be lost.
Leftover JudgeRunOut(FileSystem& fs, const Board& b) {
  Leftover l{b.runout.path, b.reg.path, Verdict::kByHand, ""};
  const Entries backup = ReadEntries(fs, b.runout).value_or(Entries{});
  if (backup.empty()) return {l.backup, l.live, Verdict::kStale, "it is empty"};
  if (!b.reg.size) {
    if (b.register_jvb.size) {
      return {l.backup, l.live, Verdict::kLater,
              "REGISTER.DAT is missing and REGISTER.JVB is there too"};
    }
    return {l.backup, l.live, Verdict::kPutBack, "REGISTER.DAT is missing"};
  }
  const bool torn = *b.reg.size % kRegisterRecordSize != 0;
  const Live live{&fs, b.reg.path, torn};
  const NameTable in_backup(backup);
  Fit fit = ConsoleFit(backup, in_backup, live);
  // Every entry still in the register: a list made before the purge.
  if (!torn && Within(backup, live)) fit.finished = true;
  // None of its names left: a list whose purge was done.
  bool any = false;
  live.Read(
      [&](const REGISTRATION& e, std::size_t) { any = any || in_backup.Has(e.USERNAME.view()); });
  if (!torn && !any && !b.register_jvb.size) fit.finished = true;
  l = FromFit(l, fit, "every entry of it or the console's finished change",
              "cut short while the console rewrote it");
  if (!l.reason.empty()) return l;
  if (b.register_jvb.size) return {l.backup, l.live, Verdict::kLater, "REGISTER.JVB is there too"};
  l.reason =
      "REGISTER.DAT is neither the console's change of it nor a part of one; if it is the "
      "run-out list of an interrupted expiry run, it may be deleted";
  return l;
}

// --- the report.

struct Finding {
  std::string problem;
  std::string step;
};

void CheckMissing(FileSystem& fs, const Board& b, std::vector<Finding>* out) {
  if (b.users.kind == FileKind::kNone && !b.users_jvb.size) {
    out->push_back(
        {"TWUSERS.DAT is missing", "the host's user file must be in the board directory"});
  }
  if (b.reg.kind == FileKind::kNone && !b.register_jvb.size && !b.runout.size) {
    // Users with start dates tell a lost register from a new board's.
    out->push_back({"REGISTER.DAT is missing", MissingRegisterAdvice(fs)});
  }
  if (b.warning.kind == FileKind::kNone) {
    out->push_back({"WARNING.JVB is missing",
                    "the expiry run stops with runtime error 002 at the first notice; write the "
                    "renewal notice text into WARNING.JVB"});
  }
}

void CheckKind(const BoardFile& f, std::vector<Finding>* out) {
  if (f.kind == FileKind::kRegular || f.kind == FileKind::kNone) return;
  out->push_back({f.path + " " + KindText(f.kind),
                  "the console and the expiry run refuse it with runtime error 005; put the "
                  "file itself in its place"});
}

// A work name that is no regular file stops the change that makes it.
void CheckWorkKinds(FileSystem& fs, std::vector<Finding>* out) {
  for (const BoardFileInfo& info : BoardFiles()) {
    if (info.kind != BoardFileKind::kWork && info.name != std::string(kChangeLogName)) continue;
    std::string path = info.name;
    if (ResolveName(fs, info.name, &path) != 0) continue;
    FileKind kind = fs.KindOf(path);
    if (kind == FileKind::kNone || kind == FileKind::kRegular) continue;
    out->push_back({path + " " + KindText(kind),
                    "the program makes or writes this name itself and refuses anything but a "
                    "file of its own there (runtime error 005); remove it: rm -r " +
                        ShellQuote(path)});
  }
}

// A lock file that users besides the board's owner and group may open
// lets any of them take the lock and hold it: every console and run then
// finds the board busy. The runs make it 0660; one the sysop cannot open
// is no finding here, as nobody else can open it either, and its mode is
// read through the open file, not the name.
void CheckLockMode(FileSystem& fs, std::vector<Finding>* out) {
  std::unique_ptr<File> file;
  if (fs.Open(kLockFile, OpenMode::kReadOnly, &file) != 0) return;
  File::Permissions p;
  const int rc = file->GetPermissions(&p);
  file->Close();
  if (rc != 0 || (p.mode & 07) == 0) return;
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(p.mode & 07777));
  out->push_back(
      {std::string(kLockFile) + " has mode " + mode + ", open to all users",
       std::string("anyone can take the lock and stall the runs: chmod 660 ") + kLockFile});
}

// The lock file among runs, looked at and never taken: a name that is no
// file of its own is replaced by the next run, or stops it when a
// directory.
void CheckLockFile(FileSystem& fs, std::vector<Finding>* out) {
  const FileKind kind = fs.KindOf(kLockFile);
  if (kind == FileKind::kNone) return;
  if (kind == FileKind::kRegular) {
    CheckLockMode(fs, out);
    return;
  }
  out->push_back({std::string(kLockFile) + " " + KindText(kind),
                  std::string("the lock file among runs of twrgstr must be a file of its own: the "
                              "next run removes a link or FIFO there, and a directory stops it "
                              "with runtime error 005; remove it: rm -r ") +
                      kLockFile});
}

bool Torn(const BoardFile& f, std::size_t size) { return f.size && *f.size % size != 0; }

// A torn live file is one finding, whatever follows from it, with the
// copy to take: the start-up copy of the user file, or the register's
// whole records.
void CheckTorn(const BoardFile& f, std::size_t size, std::vector<Finding>* out) {
  if (!Torn(f, size)) return;
  const std::uint64_t whole = *f.size / size * size;
  std::string step =
      "the console and the expiry run stop with runtime error 100 at its last record; ";
  if (size == kUserRecordSize) {
    step += std::string(kStartCopy) +
            " holds the user file as at the last start of twrgstr: " + "cp " + kStartCopy + " " +
            ShellQuote(f.path) + " (changes made since are lost)";
  } else {
    step += "keep its " + std::to_string(whole / size) + " whole entries: truncate -s " +
            std::to_string(whole) + " " + ShellQuote(f.path) + " (the torn one is lost)";
  }
  out->push_back({f.path + " is " + std::to_string(*f.size) + " bytes, not a whole number of " +
                      std::to_string(size) + "-byte records",
                  step});
}

// Up to ten user numbers, then how many more.
std::string NumberList(const std::vector<std::size_t>& numbers) {
  std::string text;
  for (std::size_t i = 0; i < numbers.size() && i < 10; ++i) {
    text += (i ? ", " : "") + std::to_string(numbers[i]);
  }
  if (numbers.size() > 10) text += " and " + std::to_string(numbers.size() - 10) + " more";
  return text;
}

bool PossibleDate(std::int32_t stamp) {
  DATETIME d = Unpack(stamp);
  return d.MONTH >= 1 && d.MONTH <= 12 && d.DAY >= 1 && d.DAY <= 31;
}

// Up to ten user numbers, the smallest, then how many more; the numbers
// may come in any order.
struct FewNumbers {
  std::vector<std::size_t> first;  // the ten smallest, in order
  std::size_t count = 0;
  void Add(std::size_t n) {
    ++count;
    if (first.size() == 10 && n > first.back()) return;
    first.insert(std::upper_bound(first.begin(), first.end(), n), n);
    if (first.size() > 10) first.pop_back();
  }
  bool empty() const { return count == 0; }
  std::string Text() const {
    std::string text;
    for (std::size_t i = 0; i < first.size(); ++i)
      text += (i ? ", " : "") + std::to_string(first[i]);
    if (count > 10) text += " and " + std::to_string(count - 10) + " more";
    return text;
  }
};

// A name as it looks: blanks, no-break spaces (byte 255) and NULs, which
// all show as blanks, left out, and ASCII letters in one case.
std::string LookOf(const std::string& name) {
  std::string key;
  for (char c : name) {
    if (c == ' ' || c == '\xff' || c == '\0') continue;
    key += c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
  }
  return key;
}

// --- the names of the user file and the register. A million of each
// must not cost a table entry of a string each: a name is kept as a
// 32-bit hash with its record number, sorted by hash, and the records
// whose hashes meet are read again and their names compared byte for
// byte. A hash only says which names may be equal; every finding rests
// on the names themselves.

std::uint32_t NameHash(std::string_view name) {
  const std::size_t h = std::hash<std::string_view>{}(name);
  return static_cast<std::uint32_t>(h ^ (static_cast<std::uint64_t>(h) >> 32));
}

CheckTuning g_tuning = DefaultCheckTuning();

// A record as the tables keep it: the hash of its name (or its look) and
// its number from 1; a user's carries the kind of its start date in the
// top two bits. A file within kReadLimit has fewer than 2^30 records.
struct Item {
  std::uint32_t key;
  std::uint32_t ref;
};
constexpr std::uint32_t kNumberMask = (std::uint32_t{1} << 30) - 1;
enum Start : std::uint32_t { kNoStart = 0, kRealStart = 1, kNoDay = 2 };

std::uint32_t NumberOf(const Item& i) { return i.ref & kNumberMask; }
Start StartKind(const Item& i) { return static_cast<Start>(i.ref >> 30); }
bool ByKey(const Item& a, const Item& b) {
  return a.key != b.key ? a.key < b.key : NumberOf(a) < NumberOf(b);
}

// The end of the run of items with the key of items[from].
std::size_t GroupEnd(const std::vector<Item>& items, std::size_t from, std::size_t to) {
  std::size_t end = from;
  while (end < to && items[end].key == items[from].key) ++end;
  return end;
}

// Every user or entry with its number from 1, read through once more. Read
// whole a moment ago: a file that fails now is judged as far as it could
// be read.
template <typename Record>
void ForEachNumbered(FileSystem& fs, const std::string& path, std::size_t record_size,
                     const std::function<void(const Record&, std::uint32_t)>& each) {
  std::uint32_t number = 0;
  std::uint64_t size = 0;
  std::string error;
  ForEachRecord(
      fs, path, record_size,
      [&](const std::uint8_t* bytes) {
        Record r;
        Decode(bytes, &r);
        each(r, ++number);
      },
      &size, &error);
}

void ForEachUser(FileSystem& fs, const std::string& path,
                 const std::function<void(const USERS&, std::uint32_t)>& each) {
  ForEachNumbered<USERS>(fs, path, kUserRecordSize, each);
}

void ForEachEntry(FileSystem& fs, const std::string& path,
                  const std::function<void(const REGISTRATION&, std::uint32_t)>& each) {
  ForEachNumbered<REGISTRATION>(fs, path, kRegisterRecordSize, each);
}

bool Holds(const std::vector<std::uint32_t>& sorted, std::uint32_t n) {
  return std::binary_search(sorted.begin(), sorted.end(), n);
}

// Names in several user records, and different names that look alike:
// the sysop cannot tell them apart in the report, while the program
// matches names byte for byte. The users of both are among those whose
// looks share a hash with another user's, few on any board; only those
// are read again by name.
void CheckUserNames(FileSystem& fs, const BoardFile& users, std::vector<Finding>* out) {
  std::vector<std::uint32_t> wanted;  // user numbers, in order
  {
    std::vector<Item> looks;
    looks.reserve(*users.size / kUserRecordSize);
    ForEachUser(fs, users.path, [&](const USERS& u, std::uint32_t n) {
      looks.push_back({g_tuning.hash(LookOf(u.USERNAME.str())), n});
    });
    std::sort(looks.begin(), looks.end(), ByKey);
    for (std::size_t i = 0, end; i < looks.size(); i = end) {
      end = GroupEnd(looks, i, looks.size());
      for (std::size_t k = i; end - i >= 2 && k < end; ++k) wanted.push_back(NumberOf(looks[k]));
    }
  }
  if (wanted.empty()) return;
  std::sort(wanted.begin(), wanted.end());
  std::map<std::string, std::vector<std::size_t>> users_of;  // in name order, users in order
  ForEachUser(fs, users.path, [&](const USERS& u, std::uint32_t n) {
    if (Holds(wanted, n)) users_of[u.USERNAME.str()].push_back(n);
  });
  wanted = {};
  for (const auto& [name, list] : users_of) {
    if (list.size() < 2) continue;
    std::string which;
    for (std::size_t n : list) which += (which.empty() ? "" : ", ") + std::to_string(n);
    out->push_back({"the name " + Cp437ToUtf8(name) + " is in several user records (" + which + ")",
                    "each of them takes part in every change of that name's subscription"});
  }
  std::map<std::string, std::vector<const std::string*>> looks;  // names in name order
  for (const auto& [name, list] : users_of) looks[LookOf(name)].push_back(&name);
  for (const auto& [look, group] : looks) {
    if (group.size() < 2) continue;
    std::vector<std::size_t> numbers;
    for (const std::string* name : group) {
      const std::vector<std::size_t>& list = users_of.at(*name);
      numbers.insert(numbers.end(), list.begin(), list.end());
    }
    std::sort(numbers.begin(), numbers.end());
    out->push_back({"users " + NumberList(numbers) + " have " + std::to_string(group.size()) +
                        " names that look alike (" + Cp437ToUtf8(*group.front()) + ")",
                    "they differ only in blanks, no-break spaces or case, and the program "
                    "tells them apart; rename all but one in the host's user editor"});
  }
}

// Subscriptions that no run will ever end: a start date with no entry
// for the name, and entries whose users have no start date or one that
// is no calendar day. Gathered user by user, in any order.
struct SubscriptionFindings {
  FewNumbers dated, undated, impossible;
  void Add(Start start, std::size_t number, bool entry) {
    if (!entry && start != kNoStart) dated.Add(number);
    if (entry && start == kNoStart) undated.Add(number);
    if (entry && start == kNoDay) impossible.Add(number);
  }
  void Report(std::vector<Finding>* out) const {
    if (!dated.empty()) {
      out->push_back({"users with a subscription date but no register entry: " + dated.Text(),
                      "no run ever puts them back; subscribe them again, or kill their "
                      "subscription in the console"});
    }
    if (!undated.empty()) {
      out->push_back({"users with a register entry but no start date: " + undated.Text(),
                      "their entries end on a day computed from 1980-00-00: the next run puts "
                      "them back; subscribe them again to give them a start"});
    }
    if (!impossible.empty()) {
      out->push_back({"users whose start date is no calendar day: " + impossible.Text(),
                      "their end and notice dates are computed from it as it stands; subscribe "
                      "them again to give them a real start"});
    }
  }
};

// A user or an entry whose name differs from the first one read of its
// hash: a collision, kept with its name.
struct Odd {
  std::uint32_t key;
  bool entry;
  std::uint32_t number;
  std::string name;
};

// One round of the comparison: the users [ua, ub) of the sorted users,
// whole hash groups, and the entries [ea, eb) of the same hashes.
struct Round {
  const std::vector<Item>& users;
  std::size_t ua, ub;
  const std::vector<Item>& entries;
  std::size_t ea, eb;
  std::size_t name_bytes;  // the names of its users, about

  // Where the group of `key` starts among the round's users or entries,
  // or `to` when it has none there.
  static std::size_t Find(const std::vector<Item>& items, std::size_t from, std::size_t to,
                          std::uint32_t key) {
    auto it = std::lower_bound(items.begin() + static_cast<std::ptrdiff_t>(from),
                               items.begin() + static_cast<std::ptrdiff_t>(to), key,
                               [](const Item& i, std::uint32_t k) { return i.key < k; });
    std::size_t at = static_cast<std::size_t>(it - items.begin());
    return at < to && items[at].key == key ? at : to;
  }
  static bool Has(const std::vector<Item>& items, std::size_t from, std::size_t to,
                  std::uint32_t key, std::uint32_t number) {
    return std::binary_search(items.begin() + static_cast<std::ptrdiff_t>(from),
                              items.begin() + static_cast<std::ptrdiff_t>(to), Item{key, number},
                              ByKey);
  }
  // The group of users, by its start, that a record of `key` and `number`
  // is to be compared in: only hashes of users and entries both.
  std::optional<std::size_t> GroupOf(bool entry, std::uint32_t key, std::uint32_t number) const {
    std::size_t u = Find(users, ua, ub, key);
    if (u == ub || Find(entries, ea, eb, key) == eb) return std::nullopt;
    if (!Has(entry ? entries : users, entry ? ea : ua, entry ? eb : ub, key, number)) {
      return std::nullopt;  // a record the first reading did not see
    }
    return u;
  }
  bool AnyShared() const {
    for (std::size_t e = ea; e < eb; ++e) {
      if (Find(users, ua, ub, entries[e].key) != ub) return true;
    }
    return false;
  }

  // Reads both files through and gives every record whose name is not
  // the first one read of its hash.
  std::vector<Odd> Compare(FileSystem& fs, const Board& b) const {
    std::vector<Odd> odd;
    if (!AnyShared()) return odd;
    constexpr std::uint32_t kNone = UINT32_MAX;
    std::vector<std::uint32_t> first(ub - ua, kNone);  // per group start: its name in `names`
    std::string names;                                 // a length byte, then the name
    names.reserve(name_bytes);
    auto seen = [&](bool entry, const std::string& name, std::uint32_t number) {
      const std::uint32_t key = g_tuning.hash(name);
      std::optional<std::size_t> group = GroupOf(entry, key, number);
      if (!group) return;
      std::uint32_t& at = first[*group - ua];
      if (at == kNone) {
        at = static_cast<std::uint32_t>(names.size());
        names += static_cast<char>(name.size());
        names += name;
      } else if (std::string_view(names).substr(at + 1, static_cast<unsigned char>(names[at])) !=
                 name) {
        odd.push_back({key, entry, number, name});
      }
    };
    ForEachEntry(fs, b.reg.path,
                 [&](const REGISTRATION& e, std::uint32_t n) { seen(true, e.USERNAME.str(), n); });
    ForEachUser(fs, b.users.path,
                [&](const USERS& u, std::uint32_t n) { seen(false, u.USERNAME.str(), n); });
    std::sort(odd.begin(), odd.end(), [](const Odd& x, const Odd& y) { return x.key < y.key; });
    return odd;
  }

  // Judges every user and entry of the round by name.
  void Judge(const std::vector<Odd>& odd, SubscriptionFindings* subscriptions,
             std::vector<std::uint32_t>* unmatched) const {
    std::size_t u = ua, e = ea;
    while (u < ub || e < eb) {
      const std::uint32_t key =
          u == ub ? entries[e].key
                  : (e == eb ? users[u].key : std::min(users[u].key, entries[e].key));
      const std::size_t u_end = u < ub && users[u].key == key ? GroupEnd(users, u, ub) : u;
      const std::size_t e_end = e < eb && entries[e].key == key ? GroupEnd(entries, e, eb) : e;
      // The names of the group: the first one read is class 0, each other
      // one a class of its own.
      std::map<std::pair<bool, std::uint32_t>, std::size_t> class_of;
      std::map<std::string, std::size_t> classes;
      auto [from, to] = std::equal_range(odd.begin(), odd.end(), Odd{key, false, 0, ""},
                                         [](const Odd& x, const Odd& y) { return x.key < y.key; });
      for (auto it = from; it != to; ++it) {
        auto [c, fresh] = classes.try_emplace(it->name, classes.size() + 1);
        class_of[{it->entry, it->number}] = c->second;
      }
      auto class_at = [&](bool entry, std::uint32_t number) {
        auto it = class_of.find({entry, number});
        return it == class_of.end() ? std::size_t{0} : it->second;
      };
      std::vector<bool> with_users(classes.size() + 1), with_entries(classes.size() + 1);
      for (std::size_t i = u; i < u_end; ++i)
        with_users[class_at(false, NumberOf(users[i]))] = true;
      for (std::size_t i = e; i < e_end; ++i) {
        with_entries[class_at(true, NumberOf(entries[i]))] = true;
      }
      for (std::size_t i = u; i < u_end; ++i) {
        subscriptions->Add(StartKind(users[i]), NumberOf(users[i]),
                           with_entries[class_at(false, NumberOf(users[i]))]);
      }
      for (std::size_t i = e; i < e_end; ++i) {
        if (!with_users[class_at(true, NumberOf(entries[i]))]) {
          unmatched->push_back(NumberOf(entries[i]));
        }
      }
      u = u_end;
      e = e_end;
    }
  }
};

// The users' names against the register's: subscriptions without an
// entry or without a start, and entries of no user. The users are
// compared in rounds, as many at a time as the bytes of the tuning allow,
// each round reading both files once more.
void CheckEntries(FileSystem& fs, const Board& b, std::vector<Finding>* out) {
  std::vector<Item> users, entries;
  users.reserve(*b.users.size / kUserRecordSize);
  entries.reserve(*b.reg.size / kRegisterRecordSize);
  std::uint64_t name_bytes = 0;
  ForEachEntry(fs, b.reg.path, [&](const REGISTRATION& e, std::uint32_t n) {
    entries.push_back({g_tuning.hash(e.USERNAME.str()), n});
  });
  ForEachUser(fs, b.users.path, [&](const USERS& u, std::uint32_t n) {
    const std::string name = u.USERNAME.str();
    name_bytes += name.size() + 1;
    const Start start = u.SUBSCRIPTIONDATE == 0            ? kNoStart
                        : PossibleDate(u.SUBSCRIPTIONDATE) ? kRealStart
                                                           : kNoDay;
    users.push_back({g_tuning.hash(name), n | static_cast<std::uint32_t>(start) << 30});
  });
  std::sort(users.begin(), users.end(), ByKey);
  std::sort(entries.begin(), entries.end(), ByKey);
  // A user of a round costs its slot and, on average, its name.
  const std::uint64_t per_user = 4 + (users.empty() ? 0 : name_bytes / users.size());
  const std::size_t room = std::max<std::uint64_t>(1, g_tuning.compare_bytes / per_user);
  SubscriptionFindings subscriptions;
  std::vector<std::uint32_t> unmatched;  // entry numbers
  std::size_t ua = 0, ea = 0;
  do {
    std::size_t ub = ua;
    while (ub < users.size() && (ub == ua || ub - ua < room))
      ub = GroupEnd(users, ub, users.size());
    std::size_t eb = entries.size();
    if (ub < users.size()) {
      eb = static_cast<std::size_t>(
          std::upper_bound(entries.begin() + static_cast<std::ptrdiff_t>(ea), entries.end(),
                           users[ub - 1].key,
                           [](std::uint32_t k, const Item& i) { return k < i.key; }) -
          entries.begin());
    }
    const Round round{users, ua, ub, entries, ea, eb, (ub - ua) * (per_user - 4)};
    round.Judge(round.Compare(fs, b), &subscriptions, &unmatched);
    ua = ub;
    ea = eb;
  } while (ua < users.size() || ea < entries.size());
  users = {};
  entries = {};
  subscriptions.Report(out);
  if (unmatched.empty()) return;
  std::sort(unmatched.begin(), unmatched.end());
  ForEachEntry(fs, b.reg.path, [&](const REGISTRATION& e, std::uint32_t n) {
    if (!Holds(unmatched, n)) return;
    out->push_back({"the register entry of " + Cp437ToUtf8(e.USERNAME.str()) + " matches no user",
                    "the expiry run never ends it; rename the user back, or kill it by hand"});
  });
}

void CheckNames(FileSystem& fs, const Board& b, std::vector<Finding>* out) {
  // What follows from a torn or missing file is that file's finding.
  if (!b.users.size || Torn(b.users, kUserRecordSize)) return;
  CheckUserNames(fs, b.users, out);
  if (b.reg.size && !Torn(b.reg, kRegisterRecordSize)) CheckEntries(fs, b, out);
}
}  // namespace

CheckTuning DefaultCheckTuning() { return {NameHash, std::size_t{4} << 20}; }

CheckTuning SetCheckTuning(const CheckTuning& tuning) { return std::exchange(g_tuning, tuning); }

std::vector<Leftover> JudgeLeftovers(FileSystem& fs) {
  Board b;
  std::string error;
  LoadBoard(fs, &b, &error);
  std::vector<Leftover> out;
  if (b.users_jvb.size) out.push_back(JudgeUserBackup(fs, b));
  if (b.register_jvb.size) out.push_back(JudgeRegisterBackup(fs, b));
  if (b.runout.size) out.push_back(JudgeRunOut(fs, b));
  if (b.notify.size) {
    out.push_back({b.notify.path, "", Verdict::kStale,
                   "the notify list of an interrupted expiry run; the next run makes it afresh"});
  }
  return out;
}

namespace {

struct CheckOptions {
  std::string level = "0";
  std::string dir;
  std::optional<Date> date;  // the night foreseen; tonight when not given
};

bool ParseCheckArgs(const OptionArgs& args, CheckOptions* o, std::string* error) {
  OptionWords words;
  if (!ParseOptionWords("--check", args, {{"--date", true}, {"--level", true}}, 1, &words, error)) {
    return false;
  }
  if (!words.plain.empty()) o->dir = words.plain[0];
  if (const std::string* level = words.Find("--level")) o->level = *level;
  const std::string* date = words.Find("--date");
  if (date && !ParseDateOption(*date, &o->date, error)) return false;
  return CheckLevelOption("--check", o->level, error);
}

// A leftover of a board that recovery leaves alone, as what it holds and
// what its contents fit, with what to compare; never a command: the plan
// is the one judge of the work files, and where it cannot judge, a move
// advised here could put one file over another.
Finding Account(const Leftover& l, const std::vector<Leftover>& all) {
  std::string others;
  for (const Leftover& o : all) {
    if (o.backup != l.backup && o.live == l.live && !l.live.empty()) others += " and " + o.backup;
  }
  std::string head = l.backup + " holds " + std::string(WorkFileHolds(l.backup));
  if (!l.reason.empty()) head += "; by its contents, " + l.reason;
  if (l.live.empty()) {
    return {head, "it holds no entry of its own: once the register is settled it may go"};
  }
  return {head, "compare it with " + l.live + others +
                    " by hand, and keep a copy of each, before renaming or deleting any of them"};
}

// The plan --recover would carry out, as numbered steps; a board it
// cannot judge is the plan's account, then what each leftover holds.
// True when --recover would change the board. While a run is at work
// (`at_work` its process), its work files are its own: the plan is for
// after it, should it stop before its end.
bool PlanFindings(FileSystem& fs, std::vector<Finding>* findings, std::string* plan_text,
                  long at_work) {
  // Recovery is about work files alone; without one there is nothing to
  // plan, and the plan's look at the board (the register read whole) is
  // spared.
  bool any_work_file = false;
  for (const BoardFileInfo& info : BoardFiles()) {
    if (info.kind != BoardFileKind::kWork) continue;
    std::string path = info.name;
    any_work_file = any_work_file || ResolveName(fs, info.name, &path) != 0 ||
                    fs.KindOf(path) != FileKind::kNone;
  }
  if (!any_work_file) return false;
  RecoveryPlan plan = PlanRecovery(fs);
  if (plan.empty()) return false;
  std::string text = "Found " + plan.account + ".\n";
  if (at_work) {
    text =
        "Should that run stop before its end, this is the plan for after it (not while it "
        "runs):\n";
  }
  if (!plan.refusals.empty()) {
    for (const std::string& r : plan.refusals) text += "  " + r + "\n";
    text += "twrgstr --recover leaves this board alone: it cannot be judged safely.\n";
    if (!at_work) {
      const std::vector<Leftover> leftovers = JudgeLeftovers(fs);
      for (const Leftover& l : leftovers) findings->push_back(Account(l, leftovers));
    }
    *plan_text = text;
    return false;
  } else {
    text += "twrgstr --recover carries out, in this order:\n";
    for (std::size_t n = 0; n < plan.steps.size(); ++n) {
      text += std::to_string(n + 1) + ". " + plan.steps[n].text + "\n";
    }
    if (!plan.held.empty()) {
      text += "Then it stops: " + plan.held + ":\n  " + plan.held_command + "\n";
    }
  }
  *plan_text = text;
  return true;
}

std::string DayText(const Date& d) {
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u", d.year, d.month, d.day);
  return text;
}

// The run of the night, foreseen on a view of the board that writes
// nothing; without a notice due that night, the first night one is due
// is foreseen too, when the notice directory would stop it: the run
// needs it only then, and a sysop learns it the morning after. False,
// with *error the option's line, when the view could not read the board.
bool ForeseeRun(FileSystem& fs, const CheckOptions& o, const Date& today,
                const NoticeOutlook& notices, std::vector<Finding>* findings, std::string* error) {
  const std::string run = "twrgstr /E " + o.level + (o.dir.empty() ? "" : " " + o.dir);
  const std::string night = o.date ? "the run of " + DayText(today) : std::string("tonight's run");
  Forecast f = ForecastRun(fs, o.level, o.dir, today);
  if (!f.refused.empty()) {
    *error = f.refused;
    return false;
  }
  // Without the run's DIR the notices cannot be foreseen, only the rest.
  const bool no_dir = o.dir.empty() && f.code == 3 &&
                      f.diagnostic.find("no notice directory given") != std::string::npos;
  if (f.Stops()) {
    if (!no_dir) {
      findings->push_back(
          {night + " (" + run + ") would stop: " + f.error,
           f.diagnostic.empty() ? std::string("see twrgstr --preview") : f.diagnostic});
    }
    return true;
  }
  if (o.dir.empty() || !notices.first_due) return true;
  // A directory the run can write in is no question; a spelling the file
  // system does not know as one is left to the run to judge.
  if (fs.KindOf(o.dir) == FileKind::kDirectory && fs.CanWriteIn(o.dir) == 0) return true;
  const std::string day = DayText(*notices.first_due);
  Forecast later = ForecastRun(fs, o.level, o.dir, *notices.first_due);
  if (!later.Stops()) return true;
  findings->push_back(
      {"no notice is due " + std::string(o.date ? "that night" : "tonight") + "; on " + day +
           ", the first night one is due, the run (" + run + ") would stop: " + later.error,
       later.diagnostic.empty() ? "see twrgstr --preview --date " + day : later.diagnostic});
  return true;
}

// Notices no run will write: one finding, with what the sysop can do.
void CheckMissedNotices(const NoticeOutlook& notices, std::vector<Finding>* findings) {
  const std::size_t n = notices.missed.size();
  if (n == 0) return;
  findings->push_back(
      {std::string(n == 1 ? "user " : "users ") + NumberList(notices.missed) +
           (n == 1 ? " has a" : " have a") +
           " renewal notice that no run will write: a notice is due only within the year "
           "of its notice date, and " +
           (n == 1 ? "this one" : "these") + " went by unsent",
       "send each the text of WARNING.JVB by hand (as the notice file N.BBS in the notice "
       "directory, N the user number); twrgstr --report --status \"notice missed,ended "
       "without notice\" lists them"});
}

}  // namespace

int RunCheck(const OptionArgs& args, const OptionContext& cx) {
  CheckOptions options;
  std::string error;
  if (!ParseCheckArgs(args, &options, &error)) return OptionFail(cx, error);
  Board b;
  if (!LoadBoard(*cx.fs, &b, &error)) return OptionFail(cx, error);
  // Run elsewhere, the findings would only list every board file missing.
  if (!cx.board_dir.empty() && b.users.kind == FileKind::kNone && b.reg.kind == FileKind::kNone) {
    return OptionFail(cx, NotABoardMessage(cx.board_dir));
  }
  std::vector<Finding> findings;
  std::string plan, text_after_plan;
  // A run at work holds the lock: its work files are no leftovers, and
  // the files are judged once it has ended.
  const long at_work = cx.fs->LockHeldBy();
  const bool recovery_acts = PlanFindings(*cx.fs, &findings, &plan, at_work);
  if (at_work) {
    plan = "A" + AtWorkText(at_work).substr(1) + ".\n" + plan;
    text_after_plan =
        "Run twrgstr --check again once it has ended: the files are judged then, not while "
        "they change.\n";
  }
  for (const BoardFile* f : {&b.users, &b.reg, &b.warning}) CheckKind(*f, &findings);
  CheckWorkKinds(*cx.fs, &findings);
  CheckLockFile(*cx.fs, &findings);
  // The files a plan is about to put back or rewrite are judged after it;
  // work files by the plan alone.
  const Date today = TodayOr(cx, options.date);
  NoticeOutlook notices;
  if (plan.empty()) {
    CheckMissing(*cx.fs, b, &findings);
    CheckTorn(b.users, kUserRecordSize, &findings);
    CheckTorn(b.reg, kRegisterRecordSize, &findings);
    CheckNames(*cx.fs, b, &findings);
    if (b.users.size && b.reg.size && !Torn(b.users, kUserRecordSize) &&
        !Torn(b.reg, kRegisterRecordSize) && LookAtNotices(*cx.fs, today, &notices, &error)) {
      CheckMissedNotices(notices, &findings);
    }
  } else if (recovery_acts && !at_work) {
    text_after_plan =
        "Run twrgstr --check again after twrgstr --recover: the contents of the files are "
        "judged once the change is finished.\n";
  }
  // A board with a change to finish would only stop the run with 5.
  if (plan.empty() && !ForeseeRun(*cx.fs, options, today, notices, &findings, &error)) {
    return OptionFail(cx, error);
  }
  std::fputs(plan.c_str(), cx.out);
  std::fputs(text_after_plan.c_str(), cx.out);
  for (const Finding& f : findings) {
    std::fprintf(cx.out, "%s\n    %s\n", f.problem.c_str(), f.step.c_str());
  }
  if (findings.empty() && plan.empty()) {
    std::fputs("The board is healthy.\n", cx.out);
    return 0;
  }
  // A run at work is no fault of the board.
  if (findings.empty() && at_work) return 0;
  if (!findings.empty()) {
    std::fprintf(cx.out, "%zu finding%s for the sysop.\n", findings.size(),
                 findings.size() == 1 ? "" : "s");
  }
  return 1;
}

}  // namespace tw
