// The health check reads every board file once and judges each leftover
// work file by what a finished or an interrupted replace cycle leaves:
// a backup is only called stale when the live file holds the finished
// change exactly, and "put back" only when the live file is the start of
// it, so following the advice never loses a record.
#include "sysop/check.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "data/board_files.h"
#include "data/cp437.h"
#include "data/datetime.h"
#include "data/record_edits.h"
#include "data/records.h"
#include "sysop/forecast.h"
#include "sysop/recover.h"
#include "sysop/subscriptions.h"

namespace tw {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Entries = std::vector<REGISTRATION>;

struct BoardFile {
  std::string path;  // as spelled on disk, or the DOS name when missing
  // Its bytes, when it was read; the user file, which may be far larger
  // than the rest, is read through in blocks and only its size kept.
  std::optional<Bytes> bytes;
  std::optional<std::uint64_t> size;  // when it was read
  FileKind kind = FileKind::kNone;
};

// Reads one board file; false (with *error) only when it is there but
// cannot be read.
bool Load(FileSystem& fs, const std::string& name, BoardFile* f, std::string* error,
          bool keep = true) {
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
            fs, f->path, kUserRecordSize, [](const std::uint8_t*) {}, &size, error)) {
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

// The user file's bytes, read whole only for judging a leftover backup of
// it or of the register; nullopt when it cannot be read now.
std::optional<Bytes> UserBytes(FileSystem& fs, const BoardFile& users) {
  if (!users.size) return std::nullopt;
  Bytes bytes;
  std::string error;
  bool missing = false;
  if (!ReadBoardFile(fs, users.path, &bytes, &error, &missing) || missing) return std::nullopt;
  return bytes;
}

struct Board {
  BoardFile users, reg, warning, users_jvb, register_jvb, runout, notify;
};

bool LoadBoard(FileSystem& fs, Board* b, std::string* error) {
  return Load(fs, kUserFile, &b->users, error, /*keep=*/false) &&
         Load(fs, kRegisterFile, &b->reg, error) && Load(fs, kWarningFile, &b->warning, error) &&
         Load(fs, kUserBackup, &b->users_jvb, error) &&
         Load(fs, kRegisterBackup, &b->register_jvb, error) &&
         Load(fs, kRunOutFile, &b->runout, error) && Load(fs, kNotifyFile, &b->notify, error);
}

// --- the user file: every rewrite keeps the records and their order and
// changes only the level and the start date.

bool UserBytesAgree(const Bytes& a, const Bytes& b, std::size_t from, std::size_t n) {
  for (std::size_t i = from; i < from + n; ++i) {
    std::size_t at = i % kUserRecordSize;
    bool owned = (at >= 114 && at < 116) || (at >= 152 && at < 156);
    if (!owned && a[i] != b[i]) return false;
  }
  return true;
}

Leftover JudgeUserBackup(FileSystem& fs, const Board& b) {
  Leftover l{b.users_jvb.path, b.users.path, Verdict::kByHand, ""};
  const Bytes& backup = *b.users_jvb.bytes;
  std::optional<Bytes> users = UserBytes(fs, b.users);
  if (!users) {
    l.verdict = Verdict::kPutBack;
    l.reason = "TWUSERS.DAT is missing";
    return l;
  }
  if (backup.empty()) return {l.backup, l.live, Verdict::kStale, "it is empty"};
  const Bytes& live = *users;
  bool agree = live.size() <= backup.size() && UserBytesAgree(live, backup, 0, live.size());
  if (agree && live.size() == backup.size()) {
    l.verdict = Verdict::kStale;
    l.reason = "TWUSERS.DAT holds every record of it, changed only in levels and start dates";
  } else if (agree) {
    l.verdict = Verdict::kPutBack;
    l.reason = "TWUSERS.DAT stops after " + std::to_string(live.size()) + " of its " +
               std::to_string(backup.size()) + " bytes";
  } else {
    l.reason = "TWUSERS.DAT differs from it beyond levels and start dates";
  }
  return l;
}

// --- the register: the event drops or marks the entries of names, the
// console puts a new entry in front and may drop the user's old ones.

// What the passes and the console make of a register: their own edits.
Entries Drop(const Entries& from, const Names& names) { return Edited(DropEntries(names), from); }
Entries Mark(const Entries& from, const Names& names) { return Edited(MarkEntries(names), from); }

// `part` is the start of `whole` (equal when `proper` is false).
bool StartOf(const Entries& part, const Entries& whole, bool proper) {
  if (part.size() > whole.size() || (proper && part.size() == whole.size())) return false;
  for (std::size_t i = 0; i < part.size(); ++i) {
    if (!SameEntry(part[i], whole[i])) return false;
  }
  return true;
}

std::set<std::string> NamesIn(const Entries& entries) {
  std::set<std::string> names;
  for (const auto& e : entries) names.insert(e.USERNAME.str());
  return names;
}

std::set<std::string> NamesIn(const std::optional<Bytes>& list) {
  return list ? NamesIn(DecodeRegisterFile(*list)) : std::set<std::string>{};
}

// Whether the live file is a finished result, or the start of one cut
// short. When it is both (two results fit), the contents cannot tell.
struct Fit {
  bool finished = false;
  bool cut_short = false;
  void Try(const Entries& live, bool torn, const Entries& result) {
    if (!torn && live.size() == result.size() && StartOf(live, result, false)) finished = true;
    if (StartOf(live, result, !torn)) cut_short = true;
  }
};

// What one pass of the expiry run can leave as the finished register: the
// backup with the entries of one name of its lists dropped or marked, or
// (a run that does a whole list at once) of every name on it. Without
// names on the lists any name of the backup may have been the pass's.
Fit EventFit(FileSystem& fs, const Board& b, const Entries& backup, const Entries& live,
             bool torn) {
  std::set<std::string> runout = NamesIn(b.runout.bytes), notify = NamesIn(b.notify.bytes);
  // The lists are never synced: after a crash they may be empty.
  if (runout.empty() && notify.empty()) runout = notify = NamesIn(backup);
  // The user rewrite comes before both passes and clears the start of
  // every user of a run-out name, so a name whose users still have a
  // start was not purged, and one whose users have none was not marked
  // (its entries went in the purge before).
  std::set<std::string> started, known;
  if (b.users.size) {
    std::uint64_t size = 0;
    std::string error;
    ForEachRecord(
        fs, b.users.path, kUserRecordSize,
        [&](const std::uint8_t* record) {
          USERS u;
          Decode(record, &u);
          known.insert(u.USERNAME.str());
          if (u.SUBSCRIPTIONDATE != 0) started.insert(u.USERNAME.str());
        },
        &size, &error);
  }
  auto could_drop = [&](const std::string& n) { return !known.count(n) || !started.count(n); };
  auto could_mark = [&](const std::string& n) { return !known.count(n) || started.count(n); };
  Fit fit;
  fit.Try(live, torn, Drop(backup, runout));
  fit.Try(live, torn, Mark(backup, notify));
  std::set<std::string> present = NamesIn(backup);
  for (const std::string& n : runout) {
    if (could_drop(n)) fit.Try(live, torn, present.count(n) ? Drop(backup, {n}) : backup);
  }
  for (const std::string& n : notify) {
    if (could_mark(n)) fit.Try(live, torn, present.count(n) ? Mark(backup, {n}) : backup);
  }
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
  if (!b.reg.bytes) {
    l.verdict = Verdict::kPutBack;
    l.reason = "REGISTER.DAT is missing";
    return l;
  }
  if (b.register_jvb.bytes->empty()) return {l.backup, l.live, Verdict::kStale, "it is empty"};
  Entries backup = DecodeRegisterFile(*b.register_jvb.bytes);
  Entries live = DecodeRegisterFile(*b.reg.bytes);
  bool torn = b.reg.bytes->size() % kRegisterRecordSize != 0;
  l = FromFit(l, EventFit(fs, b, backup, live, torn), "the finished pass of the expiry run",
              "cut short by an interrupted pass of the expiry run");
  if (l.reason.empty()) {
    l.reason = "REGISTER.DAT holds entries that no pass of the expiry run makes from it";
  }
  return l;
}

// `part` appears in `whole` in order; an entry repeated in `part` (the
// run-out list names an entry once for each user of its name) may stand
// once in `whole`.
bool Within(const Entries& part, const Entries& whole) {
  std::size_t j = 0;
  for (const auto& e : whole) {
    while (j < part.size() && SameEntry(part[j], e)) ++j;
  }
  return j == part.size();
}

// What the console leaves from its backup: subscribe (a new entry, then
// the backup), change (a new entry, then the backup without its name) or
// kill (the backup without one name).
Fit ConsoleFit(const Entries& backup, const Entries& live, bool torn) {
  Fit fit;
  if (!live.empty()) {
    Entries rest(live.begin() + 1, live.end());
    fit.Try(rest, torn, backup);
    fit.Try(rest, torn, Drop(backup, {live[0].USERNAME.str()}));
  } else {
    fit.cut_short = !backup.empty();
  }
  for (const std::string& n : NamesIn(backup)) fit.Try(live, torn, Drop(backup, {n}));
  return fit;
}

// TWRUNOUT.JVB is the console's backup of the register or the expiry
// run's list of ended entries. A list is never the only copy of anything;
// a backup is, so it is called stale only when nothing of it would be lost.
Leftover JudgeRunOut(const Board& b) {
  Leftover l{b.runout.path, b.reg.path, Verdict::kByHand, ""};
  Entries backup = DecodeRegisterFile(*b.runout.bytes);
  if (backup.empty()) return {l.backup, l.live, Verdict::kStale, "it is empty"};
  if (!b.reg.bytes) {
    if (b.register_jvb.bytes) {
      return {l.backup, l.live, Verdict::kLater,
              "REGISTER.DAT is missing and REGISTER.JVB is there too"};
    }
    return {l.backup, l.live, Verdict::kPutBack, "REGISTER.DAT is missing"};
  }
  Entries live = DecodeRegisterFile(*b.reg.bytes);
  bool torn = b.reg.bytes->size() % kRegisterRecordSize != 0;
  Fit fit = ConsoleFit(backup, live, torn);
  // Every entry still in the register: a list made before the purge.
  if (!torn && Within(backup, live)) fit.finished = true;
  // None of its names left: a list whose purge was done.
  std::set<std::string> names = NamesIn(backup);
  bool any = false;
  for (const auto& e : live) any = any || names.count(e.USERNAME.str()) != 0;
  if (!torn && !any && !b.register_jvb.bytes) fit.finished = true;
  l = FromFit(l, fit, "every entry of it or the console's finished change",
              "cut short while the console rewrote it");
  if (!l.reason.empty()) return l;
  if (b.register_jvb.bytes) return {l.backup, l.live, Verdict::kLater, "REGISTER.JVB is there too"};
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

Finding Describe(const Leftover& l) {
  std::string head = l.backup + " is left over (" + l.reason + ")";
  switch (l.verdict) {
    case Verdict::kPutBack:
      return {head, "put it back: mv " + ShellQuote(l.backup) + " " + ShellQuote(l.live)};
    case Verdict::kStale:
      return {head, "it is stale and may be deleted: rm " + ShellQuote(l.backup)};
    case Verdict::kLater:
      return {head, "deal with the other leftover first, then run twrgstr --check again"};
    case Verdict::kByHand:
      break;
  }
  return {head, "compare it with " + l.live + " by hand before renaming or deleting either"};
}

void CheckMissing(const Board& b, std::vector<Finding>* out) {
  if (b.users.kind == FileKind::kNone && !b.users_jvb.bytes) {
    out->push_back(
        {"TWUSERS.DAT is missing", "the host's user file must be in the board directory"});
  }
  if (b.reg.kind == FileKind::kNone && !b.register_jvb.bytes && !b.runout.bytes) {
    out->push_back({"REGISTER.DAT is missing",
                    "for a board without subscriptions, make an empty one: touch REGISTER.DAT"});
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

// Up to ten user numbers, then how many more, gathered one at a time.
struct FewNumbers {
  std::vector<std::size_t> first;  // at most ten
  std::size_t count = 0;
  void Add(std::size_t n) {
    if (first.size() < 10) first.push_back(n);
    ++count;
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

// The user file's names, read through once: per name its first user and,
// for a name in several records, all of them. A million users keep a
// hash entry each and nothing more.
struct UserNames {
  std::unordered_map<std::string, std::uint32_t> first;
  std::map<std::string, std::vector<std::size_t>> several;  // in name order
  void Add(const std::string& name, std::size_t number) {
    auto [it, fresh] = first.try_emplace(name, static_cast<std::uint32_t>(number));
    if (fresh) return;
    auto& list = several[name];
    if (list.empty()) list.push_back(it->second);
    list.push_back(number);
  }
  // Every user number of a name, in user order.
  std::vector<std::size_t> Numbers(const std::string& name) const {
    auto it = several.find(name);
    if (it != several.end()) return it->second;
    return {first.at(name)};
  }
};

// Different names that look alike: the sysop cannot tell them apart in
// the report, while the program matches names byte for byte. The names
// are grouped by a hash of their look first; only the few whose hash is
// shared are grouped by the look itself.
void CheckLookAlikes(const UserNames& names, std::vector<Finding>* out) {
  std::unordered_map<std::size_t, std::uint32_t> per_hash;
  const std::hash<std::string> hash;
  for (const auto& [name, number] : names.first) ++per_hash[hash(LookOf(name))];
  std::map<std::string, std::set<std::string>> looks;
  for (const auto& [name, number] : names.first) {
    std::string look = LookOf(name);
    if (per_hash[hash(look)] >= 2) looks[look].insert(name);
  }
  for (const auto& [look, group] : looks) {
    if (group.size() < 2) continue;
    std::vector<std::size_t> numbers;
    for (const std::string& name : group) {
      std::vector<std::size_t> list = names.Numbers(name);
      numbers.insert(numbers.end(), list.begin(), list.end());
    }
    std::sort(numbers.begin(), numbers.end());
    out->push_back({"users " + NumberList(numbers) + " have " + std::to_string(group.size()) +
                        " names that look alike (" + Cp437ToUtf8(*group.begin()) + ")",
                    "they differ only in blanks, no-break spaces or case, and the program "
                    "tells them apart; rename all but one in the host's user editor"});
  }
}

// Subscriptions that no run will ever end: a start date with no entry
// for the name, and entries whose users have no start date or one that
// is no calendar day. Gathered user by user.
struct SubscriptionFindings {
  FewNumbers dated, undated, impossible;
  void Add(const USERS& u, std::size_t number, bool entry) {
    if (!entry && u.SUBSCRIPTIONDATE != 0) dated.Add(number);
    if (entry && u.SUBSCRIPTIONDATE == 0) undated.Add(number);
    if (entry && u.SUBSCRIPTIONDATE != 0 && !PossibleDate(u.SUBSCRIPTIONDATE)) {
      impossible.Add(number);
    }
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

void CheckNames(FileSystem& fs, const Board& b, std::vector<Finding>* out) {
  // What follows from a torn or missing file is that file's finding.
  if (!b.users.size || Torn(b.users, kUserRecordSize)) return;
  const bool with_register = b.reg.bytes && !Torn(b.reg, kRegisterRecordSize);
  std::unordered_set<std::string> entered;
  if (with_register) {
    for (const auto& e : DecodeRegisterFile(*b.reg.bytes)) entered.insert(e.USERNAME.str());
  }
  UserNames names;
  SubscriptionFindings subscriptions;
  std::size_t number = 0;
  std::uint64_t size = 0;
  std::string error;
  // Read whole a moment ago: a file that fails now is judged as far as
  // it could be read.
  ForEachRecord(
      fs, b.users.path, kUserRecordSize,
      [&](const std::uint8_t* record) {
        USERS u;
        Decode(record, &u);
        std::string name = u.USERNAME.str();
        names.Add(name, ++number);
        if (with_register) subscriptions.Add(u, number, entered.count(name) != 0);
      },
      &size, &error);
  entered = {};
  for (const auto& [name, list] : names.several) {
    std::string which;
    for (std::size_t n : list) which += (which.empty() ? "" : ", ") + std::to_string(n);
    out->push_back({"the name " + Cp437ToUtf8(name) + " is in several user records (" + which + ")",
                    "each of them takes part in every change of that name's subscription"});
  }
  CheckLookAlikes(names, out);
  if (!with_register) return;
  subscriptions.Report(out);
  for (const auto& e : DecodeRegisterFile(*b.reg.bytes)) {
    if (names.first.count(e.USERNAME.str())) continue;
    out->push_back({"the register entry of " + Cp437ToUtf8(e.USERNAME.str()) + " matches no user",
                    "the expiry run never ends it; rename the user back, or kill it by hand"});
  }
}

}  // namespace

std::vector<Leftover> JudgeLeftovers(FileSystem& fs) {
  Board b;
  std::string error;
  LoadBoard(fs, &b, &error);
  std::vector<Leftover> out;
  if (b.users_jvb.bytes) out.push_back(JudgeUserBackup(fs, b));
  if (b.register_jvb.bytes) out.push_back(JudgeRegisterBackup(fs, b));
  if (b.runout.bytes) out.push_back(JudgeRunOut(b));
  if (b.notify.bytes) {
    out.push_back({b.notify.path, "", Verdict::kStale,
                   "the notify list of an interrupted expiry run; the next run makes it afresh"});
  }
  return out;
}

namespace {

struct CheckOptions {
  std::string level = "0";
  std::string dir;
};

bool ParseCheckArgs(const OptionArgs& args, CheckOptions* o, std::string* error) {
  OptionWords words;
  if (!ParseOptionWords("--check", args, {{"--level", true}}, 1, &words, error)) return false;
  if (!words.plain.empty()) o->dir = words.plain[0];
  if (const std::string* level = words.Find("--level")) o->level = *level;
  return CheckLevelOption("--check", o->level, error);
}

// The plan --recover would carry out, as numbered steps; a board it
// cannot judge is one finding with its account and the by-hand verdicts.
void PlanFindings(FileSystem& fs, std::vector<Finding>* findings, std::string* plan_text) {
  RecoveryPlan plan = PlanRecovery(fs);
  if (plan.empty()) return;
  std::string text = "Found " + plan.account + ".\n";
  if (!plan.refusals.empty()) {
    for (const std::string& r : plan.refusals) text += "  " + r + "\n";
    text += "twrgstr --recover leaves this board alone: it cannot be judged safely.\n";
    for (const Leftover& l : JudgeLeftovers(fs)) findings->push_back(Describe(l));
  } else {
    text += "twrgstr --recover carries out, in this order:\n";
    for (std::size_t n = 0; n < plan.steps.size(); ++n) {
      text += std::to_string(n + 1) + ". " + plan.steps[n].text + "\n";
    }
  }
  *plan_text = text;
}

// Tonight's run, foreseen on a view of the board that writes nothing.
void ForeseeRun(FileSystem& fs, const CheckOptions& o, const Date& today,
                std::vector<Finding>* findings) {
  Forecast f = ForecastRun(fs, o.level, o.dir, today);
  if (!f.Stops()) return;
  // Without the run's DIR the notices cannot be foreseen, only the rest.
  if (o.dir.empty() && f.code == 3 &&
      f.diagnostic.find("no notice directory given") != std::string::npos) {
    return;
  }
  std::string run = "twrgstr /E " + o.level + (o.dir.empty() ? "" : " " + o.dir);
  findings->push_back({"tonight's run (" + run + ") would stop: " + f.error,
                       f.diagnostic.empty() ? std::string("see twrgstr --preview") : f.diagnostic});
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
  PlanFindings(*cx.fs, &findings, &plan);
  for (const BoardFile* f : {&b.users, &b.reg, &b.warning}) CheckKind(*f, &findings);
  CheckWorkKinds(*cx.fs, &findings);
  CheckLockFile(*cx.fs, &findings);
  // The files a plan is about to put back or rewrite are judged after it;
  // work files by the plan alone.
  if (plan.empty()) {
    CheckMissing(b, &findings);
    CheckTorn(b.users, kUserRecordSize, &findings);
    CheckTorn(b.reg, kRegisterRecordSize, &findings);
    CheckNames(*cx.fs, b, &findings);
  } else {
    text_after_plan =
        "Run twrgstr --check again after twrgstr --recover: the contents of the files are "
        "judged once the change is finished.\n";
  }
  // A board with a change to finish would only stop the run with 5.
  if (plan.empty()) ForeseeRun(*cx.fs, options, TodayOr(cx, std::nullopt), &findings);
  std::fputs(plan.c_str(), cx.out);
  std::fputs(text_after_plan.c_str(), cx.out);
  for (const Finding& f : findings) {
    std::fprintf(cx.out, "%s\n    %s\n", f.problem.c_str(), f.step.c_str());
  }
  if (findings.empty() && plan.empty()) {
    std::fputs("The board is healthy.\n", cx.out);
    return 0;
  }
  if (!findings.empty()) {
    std::fprintf(cx.out, "%zu finding%s for the sysop.\n", findings.size(),
                 findings.size() == 1 ? "" : "s");
  }
  return 1;
}

}  // namespace tw
