#include "repair/recover.h"

#include <algorithm>
#include <optional>

#include "console/changes.h"
#include "data/board_files.h"
#include "data/change_log.h"
#include "data/cp437.h"
#include "data/intent.h"
#include "data/record_edits.h"
#include "data/records.h"
#include "data/shown_text.h"
#include "event/event.h"
#include "frame/nodes.h"
#include "repair/undo.h"

namespace tw {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One board file as the plan sees it: its spelling on disk, whether it is
// a regular file that can be read and, where the plan judges its contents,
// their fingerprint, from one read in blocks: a file of any size costs no
// memory. Only the intent, which is small, is kept whole.
struct Seen {
  std::string path;
  FileKind kind = FileKind::kNone;
  bool readable = false;
  std::optional<Fingerprint> print;
  std::optional<Bytes> bytes;  // the intent's
  std::string error;           // why it could not be read
  bool there() const { return kind != FileKind::kNone; }
};

// The intent this program writes is a few hundred bytes; a file far
// larger is none of its intents, and is not read.
constexpr std::uint64_t kLargestIntent = 1 << 20;

// `read`: the file is read through and fingerprinted; otherwise only
// opened, so that it is known whether it could be.
Seen Look(FileSystem& fs, const char* name, bool read = true, bool keep = false) {
  Seen f;
  f.path = name;
  if (ResolveName(fs, name, &f.path) != 0) {
    f.error = "its directory cannot be listed";
    f.kind = FileKind::kOther;
    return f;
  }
  f.kind = fs.KindOf(f.path);
  if (f.kind != FileKind::kRegular) return f;
  bool missing = false;
  if (!read) {
    f.readable = CanReadBoardFile(fs, f.path, &f.error, &missing) && !missing;
    return f;
  }
  Fingerprint print = FingerprintOf(nullptr, 0);
  Bytes bytes;
  bool too_large = false;
  auto each = [&](const std::uint8_t* data, std::size_t n) {
    print = FingerprintMore(print, data, n);
    if (!keep) return;
    too_large = too_large || print.size > kLargestIntent;
    if (!too_large) bytes.insert(bytes.end(), data, data + n);
  };
  std::uint64_t size = 0;
  if (!ForEachBlock(fs, f.path, each, &size, &f.error, &missing) || missing) return f;
  if (too_large) {
    f.error = std::to_string(size) + " bytes, larger than any intent of this program";
    return f;
  }
  f.readable = true;
  f.print = print;
  if (keep) f.bytes = std::move(bytes);
  return f;
}

std::string YearsText(unsigned years) {
  return std::to_string(years) + (years == 1 ? " year" : " years");
}

std::string NameText(const std::string& name) { return "\"" + Cp437ToUtf8(name) + "\""; }

// --- steps that a sysop could type.

// The handles as the start-up binds them.
void BindBoard(State& s) {
  s.F.Bind(kUserFile);
  s.G.Bind(kRegisterFile);
  s.H.Bind(kUserBackup);
  s.I.Bind(kRunOutFile);
  s.J.Bind(kNotifyFile);
}

// --- the board as found.

struct Board {
  Seen intent_file, users, users_backup, reg, register_backup, runout, notify, start_copy_new;
  std::optional<Intent> intent;
  std::uint64_t log_size = 0;
  // Of the lines the interrupted change added to the log, those past the
  // intent's log-size: whether one tells of a notice, and one is the
  // run's summary.
  bool notice_logged = false;
  bool summarized = false;
  // The live user file is its backup with the change's edit made, record
  // by record: only then may the backup go.
  bool users_proven = false;
  // The notify list holds a notice not yet marked sent: its step writes
  // into the notice directory.
  bool notices_due = false;
  // Each rewrite logs its lines once its new file is on disk and before
  // its backup goes: with them in the log and the live file proven to
  // hold the rewrite's edit of the backup, the backup may go and the
  // rewrite is not made again. The lines of a user record's fields; of an
  // entry dropped or added (a console command's register, the run's
  // purge); of one marked.
  bool users_logged = false;
  bool entries_logged = false;
  bool marks_logged = false;
  // The live register is the register backup with the edit made.
  bool register_proven = false;
};

// Calls f with each line of the log from `from` on.
template <typename F>
void ForEachLineFrom(FileSystem& fs, const std::string& path, std::uint64_t from, F f) {
  std::unique_ptr<File> file;
  if (fs.Open(path, OpenMode::kReadOnly, &file) != 0) return;
  if (file->Seek(from) == 0) ForEachLogLine(*file, f);
  file->Close();
}

// The notice pass appends its lines once its notices are on disk: with
// them in the log, the pass got that far.
bool IsNoticeLine(const std::string& l) {
  std::size_t blank = l.find(' ');
  return blank != std::string::npos && l.compare(blank + 1, 7, "notice ") == 0;
}

// The names on the run-out list, read as records; nothing when it cannot
// be read whole.
std::optional<Names> RunOutNamesOf(FileSystem& fs, const Seen& runout) {
  if (!runout.print) return std::nullopt;
  Names names;
  std::uint64_t size = 0;
  std::string error;
  auto each = [&](const std::uint8_t* record) {
    REGISTRATION e;
    Decode(record, &e);
    names.insert(e.USERNAME.view());
  };
  if (!ForEachRecord(fs, runout.path, kRegisterRecordSize, each, &size, &error)) {
    return std::nullopt;
  }
  return names;
}

// Whether the live user file is the backup with the change's edit made:
// as long, and record by record the backup's name with the level and
// subscription date that the edit gives the backup's record. The host's
// own fields are not compared: what it wrote into the new file since
// stays. The change log's word alone never proves it: the log is a file
// the host can write, and a rewrite cut short leaves a short file.
bool LiveHoldsEdit(FileSystem& fs, const Board& b) {
  const Intent& i = *b.intent;
  std::unique_ptr<RecordEdit<USERS>> edit;
  if (i.kind == IntentKind::kEvent) {
    std::optional<Names> names = RunOutNamesOf(fs, b.runout);
    if (!names) return false;
    edit = std::make_unique<PutBackUsers>(std::move(*names), i.level);
  } else {
    edit = UserEdit(i);
  }
  RecordReader live, backup;
  std::string error;
  if (!live.Open(fs, b.users.path, kUserRecordSize, &error) ||
      !backup.Open(fs, b.users_backup.path, kUserRecordSize, &error) ||
      live.size() != backup.size()) {
    return false;
  }
  for (;;) {
    const std::uint8_t* old_record = backup.Next();
    const std::uint8_t* new_record = live.Next();
    if (!old_record || !new_record) {
      return !old_record && !new_record && !live.failed() && !backup.failed();
    }
    USERS want, got;
    Decode(old_record, &want);
    Decode(new_record, &got);
    (void)edit->Apply(want);
    if (!SameName(want.USERNAME, got.USERNAME) || want.SECURITYLEVEL != got.SECURITYLEVEL ||
        want.SUBSCRIPTIONDATE != got.SUBSCRIPTIONDATE) {
      return false;
    }
  }
}

// Whether the live register is its backup with the edit of the rewrite
// that logged its entries made, entry by entry and exactly: the edit of a
// console command, the run's purge, or its marking.
bool RegisterHoldsEdit(FileSystem& fs, const Board& b) {
  const Intent& i = *b.intent;
  const Seen& backup = i.kind == IntentKind::kEvent ? b.register_backup : b.runout;
  std::unique_ptr<RecordEdit<REGISTRATION>> edit;
  if (i.kind != IntentKind::kEvent && b.entries_logged) {
    edit = RegisterEdit(i);
  } else if (i.kind == IntentKind::kEvent && b.runout.there() && b.entries_logged) {
    std::optional<Names> names = RunOutNamesOf(fs, b.runout);
    if (names) edit = std::make_unique<DropEntries>(std::move(*names));
  } else if (i.kind == IntentKind::kEvent && !b.runout.there() && b.marks_logged) {
    std::optional<Names> names = RunOutNamesOf(fs, b.notify);
    if (names) edit = std::make_unique<MarkEntries>(std::move(*names));
  }
  if (!edit || !backup.print || !b.reg.print) return false;
  RecordReader live, old;
  std::string error;
  if (!live.Open(fs, b.reg.path, kRegisterRecordSize, &error) ||
      !old.Open(fs, backup.path, kRegisterRecordSize, &error)) {
    return false;
  }
  auto same = [&](const REGISTRATION& want) {
    const std::uint8_t* got = live.Next();
    std::uint8_t bytes[kRegisterRecordSize];
    Encode(want, bytes);
    return got && std::equal(bytes, bytes + sizeof bytes, got);
  };
  for (const REGISTRATION& r : edit->Leading()) {
    if (!same(r)) return false;
  }
  while (const std::uint8_t* record = old.Next()) {
    REGISTRATION r;
    Decode(record, &r);
    if (edit->Apply(r) != EditAction::kDrop && !same(r)) return false;
  }
  // Whole files only: a torn tail is no part of either.
  return !old.failed() && !live.Next() && !live.failed() &&
         backup.print->size % kRegisterRecordSize == 0 &&
         b.reg.print->size % kRegisterRecordSize == 0;
}

// Whether the notify list holds a notice not yet marked sent.
bool NoticesDue(FileSystem& fs, const Seen& notify) {
  if (!notify.print) return false;
  bool due = false;
  std::uint64_t size = 0;
  std::string error;
  auto each = [&](const std::uint8_t* record) {
    REGISTRATION e;
    Decode(record, &e);
    due = due || e.NOTIFIED == 0;
  };
  // A list that cannot be read is judged by Readable; here it is due.
  return !ForEachRecord(fs, notify.path, kRegisterRecordSize, each, &size, &error) || due;
}

Board LookAtBoard(FileSystem& fs) {
  Board b;
  b.intent_file = Look(fs, kIntentFile, true, /*keep=*/true);
  // The user files are judged by whether they are there, not by content.
  b.users = Look(fs, kUserFile, false);
  b.users_backup = Look(fs, kUserBackup, false);
  b.reg = Look(fs, kRegisterFile);
  b.register_backup = Look(fs, kRegisterBackup);
  b.runout = Look(fs, kRunOutFile);
  b.notify = Look(fs, kNotifyFile);
  b.start_copy_new = Look(fs, kStartCopyNew);
  if (b.intent_file.bytes) {
    b.intent = ParseIntent(std::string(b.intent_file.bytes->begin(), b.intent_file.bytes->end()));
  }
  // The log matters only to a change with an intent.
  if (!b.intent) return b;
  Seen log = Look(fs, kChangeLogName);
  b.log_size = log.print ? log.print->size : 0;
  if (log.print && b.log_size > b.intent->log_size) {
    ForEachLineFrom(fs, log.path, b.intent->log_size, [&](const std::string& line) {
      b.notice_logged = b.notice_logged || IsNoticeLine(line);
      b.summarized = b.summarized || IsRunLine(line);
      if (std::optional<UndoLine> u = ParseUndoLine(line)) {
        b.users_logged = b.users_logged || u->kind == UndoLine::kFields;
        b.entries_logged =
            b.entries_logged || u->kind == UndoLine::kDropped || u->kind == UndoLine::kAdded;
        b.marks_logged = b.marks_logged || u->kind == UndoLine::kMarked;
      }
    });
  }
  // An undo proves its rewrites by its own edits (repair/undo.h).
  if (b.intent->kind == IntentKind::kUndo) return b;
  if (b.users_logged && b.users_backup.there()) {
    b.users_proven = LiveHoldsEdit(fs, b);
  }
  b.register_proven = RegisterHoldsEdit(fs, b);
  b.notices_due = b.notify.there() && NoticesDue(fs, b.notify);
  return b;
}

// A work file that is there but is no regular file of its own, or cannot
// be read: nothing about it can be judged.
bool Readable(const Seen& f, std::vector<std::string>* refusals) {
  if (!f.there() || f.readable) return true;
  refusals->push_back(f.path + (f.kind == FileKind::kRegular
                                    ? ": " + f.error
                                    : std::string(" ") + KindText(f.kind)));
  return false;
}

// Every element of the list stands in the register, in order: a list a
// scan made from it, before the run changed anything. Both are read side
// by side, a record at a time.
bool ListOfRegister(FileSystem& fs, const Seen& list, const Seen& reg) {
  if (!list.print || !reg.print || reg.print->size % kRegisterRecordSize) return false;
  RecordReader elements;
  std::string error;
  if (!elements.Open(fs, list.path, kRegisterRecordSize, &error)) return false;
  REGISTRATION element;
  const std::uint8_t* next = elements.Next();
  if (next) Decode(next, &element);
  auto each = [&](const std::uint8_t* record) {
    REGISTRATION e;
    Decode(record, &e);
    while (next && SameEntry(element, e)) {
      next = elements.Next();
      if (next) Decode(next, &element);
    }
  };
  std::uint64_t size = 0;
  if (!ForEachRecord(fs, reg.path, kRegisterRecordSize, each, &size, &error)) return false;
  return !next && !elements.failed();
}

// Whether the two files hold the same bytes; false when either cannot be
// read.
bool SameBytes(FileSystem& fs, const std::string& a, const std::string& b) {
  std::unique_ptr<File> fa, fb;
  std::uint64_t size_a = 0, size_b = 0;
  const bool sized = fs.Open(a, OpenMode::kReadOnly, &fa) == 0 && fa->Size(&size_a) == 0 &&
                     fs.Open(b, OpenMode::kReadOnly, &fb) == 0 && fb->Size(&size_b) == 0;
  if (!sized || size_a != size_b || size_a > kReadLimit) return false;
  return CompareInBlocks(fs, a, b, size_a,
                         [](std::uint64_t, const std::uint8_t* x, const std::uint8_t* y,
                            std::size_t n) { return std::equal(x, x + n, y); }) == true;
}

// The work files found beside no intent, in words.
std::string NoIntentAccount(const Board& b) {
  std::string names;
  for (const Seen* f :
       {&b.start_copy_new, &b.users_backup, &b.register_backup, &b.runout, &b.notify}) {
    if (f->there()) names += (names.empty() ? "" : ", ") + f->path;
  }
  return "work files (" + names + ") with no intent beside them";
}

// No change recorded an intent that is still valid: nothing was changed
// by one, and what its start left is stale. A backup of a record file
// comes from no change of this program, and is left to the sysop.
void PlanWithoutIntent(FileSystem& fs, const Board& b, RecoveryPlan* plan) {
  for (const Seen* f : {&b.start_copy_new, &b.runout, &b.notify}) Readable(*f, &plan->refusals);
  std::vector<const Seen*> copies;
  for (const Seen* f : {&b.users_backup, &b.register_backup}) {
    if (!f->there()) continue;
    const BoardFileInfo* info = FindBoardFile(f->path);
    const Seen& live = f == &b.users_backup ? b.users : b.reg;
    if (live.there() && SameBytes(fs, f->path, live.path)) {
      // Whatever made it, nothing is lost with it.
      copies.push_back(f);
    } else {
      plan->refusals.push_back(f->path + " is there, and may hold " +
                               std::string(WorkFileHolds(f->path)) +
                               ", but no intent tells which change made it or how far it got: "
                               "compare it with " +
                               info->live + " by hand");
    }
  }
  if (b.runout.there() && !ListOfRegister(fs, b.runout, b.reg)) {
    plan->refusals.push_back(b.runout.path +
                             " is there with no intent, and it is no list made from " + b.reg.path +
                             " (not every entry of it stands there in order): it may be the "
                             "whole register as it was before a console command; compare it with " +
                             b.reg.path + " by hand");
  }
  if (!plan->refusals.empty()) return;
  for (const Seen* f : copies) {
    const Seen& live = f == &b.users_backup ? b.users : b.reg;
    plan->steps.push_back(
        RemoveStep(f->path, "the very bytes of " + live.path + ": nothing is lost"));
  }
  if (b.start_copy_new.there()) {
    plan->steps.push_back(RemoveStep(b.start_copy_new.path, "a start-up copy cut short"));
  }
  if (b.runout.there()) {
    plan->steps.push_back(
        RemoveStep(b.runout.path, "the list of a run that stopped before its first change"));
  }
  if (b.notify.there()) {
    plan->steps.push_back(
        RemoveStep(b.notify.path, "the list of a run that stopped before its first change"));
  }
}

// --- a console command.

std::string ChangeText(const Intent& i) {
  switch (i.kind) {
    case IntentKind::kSubscribe:
      return "the subscribe of " + NameText(i.name) + " (level " + std::to_string(i.level) + ", " +
             YearsText(i.years) + ", start " + DateText(i.today) + ")";
    case IntentKind::kChange:
      return "the change of " + NameText(i.name) + "'s subscription (level " +
             std::to_string(i.level) + ", " + YearsText(i.years) + ")";
    case IntentKind::kKill:
      return "the kill of " + NameText(i.name) + "'s subscription (level " +
             std::to_string(i.level) + ")";
    case IntentKind::kUndo:
      return "the undo of the change of " + ShownText(i.undo_of);
    case IntentKind::kEvent:
      break;
  }
  return "the expiry run of " + DateText(i.today) + " (level " + std::to_string(i.level) +
         ", notices in " + (i.notice_dir.empty() ? std::string("none") : ShownText(i.notice_dir)) +
         ")";
}

// Whether the user file's rewrite stands: its lines follow the log as the
// intent found it, and they are written only once the new file is on disk.
// With the backup still there, the live file must also be proven to hold
// the edit, as the backup is erased on this word.
bool UsersLogged(const Board& b) { return b.users_logged; }
bool UsersDone(const Board& b) {
  return UsersLogged(b) && (!b.users_backup.there() || b.users_proven);
}

// The user file's step of a change. `rewrite` runs its rewrite.
void PlanUsers(const Board& b, const std::string& what, std::function<void(State&)> rewrite,
               RecoveryPlan* plan) {
  const Intent& i = *b.intent;
  if (UsersDone(b)) {
    if (b.users_backup.there()) {
      plan->steps.push_back(
          RemoveStep(b.users_backup.path, "the user file holds this change: " + what));
    }
    return;
  }
  if (b.users_backup.there()) {
    plan->steps.push_back(PutBackStep(b.users_backup.path, i.users_file,
                                      "the user file as it was before the change"));
  } else if (!b.users.readable) {
    plan->refusals.push_back(std::string(kUserFile) + " is missing and " + kUserBackup +
                             " is not there: there is no user file to finish the change on");
    return;
  }
  plan->steps.push_back({"twrgstr rewrites " + i.users_file + ": " + what, std::move(rewrite)});
}

void PlanConsoleRegister(const Board& b, bool first, RecoveryPlan* plan) {
  const Intent& i = *b.intent;
  auto rewrite = [i](State& s) {
    BindBoard(s);
    ChangeRegister(s, i);
  };
  const std::string what =
      i.kind == IntentKind::kKill ? "the entries of " + NameText(i.name) + " dropped"
      : i.kind == IntentKind::kChange
          ? "the new entry of " + NameText(i.name) + " in front, its old ones dropped"
          : "the new entry of " + NameText(i.name) + " in front";
  if (b.runout.there() && b.entries_logged && b.register_proven) {
    plan->steps.push_back(RemoveStep(b.runout.path, "the register holds this change: " + what));
    return;
  }
  if (b.runout.there()) {
    plan->steps.push_back(
        PutBackStep(b.runout.path, i.register_file, "the register as it was before the change"));
  } else if (!b.reg.print) {
    plan->refusals.push_back(std::string(kRegisterFile) + " is missing and " +
                             kConsoleRegisterBackup + " is not there");
    return;
  } else if (*b.reg.print != i.register_before) {
    // Rewritten already. The rewrite of the other file must then be done
    // too, when it comes first.
    if (!first && !UsersDone(b)) {
      plan->refusals.push_back(std::string(kRegisterFile) +
                               " holds a change, but the user file's, which comes first, is not "
                               "logged: the files match no point of the change");
    }
    return;
  }
  if (first && UsersDone(b)) {
    plan->refusals.push_back(std::string(kRegisterFile) +
                             " is as before the change, but the user file's change, which "
                             "comes after it, is logged: the files match no point of the change");
    return;
  }
  plan->steps.push_back({"twrgstr rewrites " + i.register_file + ": " + what, rewrite});
}

void PlanConsole(const Board& b, RecoveryPlan* plan) {
  const Intent& i = *b.intent;
  for (const Seen* f : {&b.register_backup, &b.notify}) {
    if (f->there())
      plan->refusals.push_back(f->path + " is there too; no console command makes it");
  }
  if (!plan->refusals.empty()) return;
  const std::string users_what =
      i.kind == IntentKind::kSubscribe
          ? "every user " + NameText(i.name) + " gets level " + std::to_string(i.level) +
                " and start " + DateText(i.today) + ", logged"
      : i.kind == IntentKind::kChange
          ? "every user " + NameText(i.name) + " gets level " + std::to_string(i.level) + ", logged"
          : "every user " + NameText(i.name) + " gets level " + std::to_string(i.level) +
                " and no start, logged";
  auto users = [i](State& s) {
    BindBoard(s);
    ChangeUsers(s, i);
  };
  // In the command's own order: kill drops the entries first.
  if (i.kind == IntentKind::kKill) {
    PlanConsoleRegister(b, true, plan);
    PlanUsers(b, users_what, users, plan);
  } else {
    PlanUsers(b, users_what, users, plan);
    PlanConsoleRegister(b, false, plan);
  }
}

// --- the event run, from its lists.

// A directory path as the run uses it: "\" a separator, and "." parts and
// trailing separators left out, so that "notices\" and "./notices" are
// one path.
std::string NormalPath(const std::string& dos) {
  const std::string host = HostName(dos);
  std::string out = host.starts_with('/') ? "/" : "";
  for (const std::string& part : PathParts(host)) {
    if (!out.empty() && out.back() != '/') out += '/';
    out += part;
  }
  return out;
}

// Whether the two notice directories are one: the same path after the
// run's name rules, or, opened as the run opens its notice directory
// (its link rules included), the same directory.
bool SameDirectory(FileSystem& fs, const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  std::string ra, rb;
  if (ResolveName(fs, NormalPath(a), &ra) != 0 || ResolveName(fs, NormalPath(b), &rb) != 0) {
    return false;
  }
  if (ra == rb) return true;
  std::unique_ptr<Directory> da, db;
  if (fs.OpenDirectory(ra, &da) != 0 || fs.OpenDirectory(rb, &db) != 0) return false;
  return da->Identity() == db->Identity();
}

// The directory that the interrupted run's notices go to. The intent's is
// a path in a file the host can write, not the sysop's word: only the
// board directory's owner, who could write there anyway, takes it as it
// stands; anyone else names it (`twrgstr --recover DIR`), and it must
// agree with the intent's.
bool AgreedNoticeDir(FileSystem& fs, const Intent& i, const RecoverRequest& r, std::string* dir,
                     std::string* why) {
  const std::string intended = i.notice_dir.empty() ? "DIR" : ShellQuote(i.notice_dir);
  if (r.notice_dir) {
    if (SameDirectory(fs, *r.notice_dir, i.notice_dir)) {
      *dir = *r.notice_dir;
      return true;
    }
    *why = ShellQuote(*r.notice_dir) + " is not the directory the run was given, " + intended +
           "; the notices are still to be written there";
    return false;
  }
  if (fs.IsBoardOwner()) {
    *dir = i.notice_dir;
    return true;
  }
  *why = "the run's notices are still to be written, into " + intended +
         " by its intent; the intent is a file that whoever writes the board directory can "
         "change, so twrgstr writes them only into a directory you name: make sure it is the "
         "run's notice directory, then type the command below";
  return false;
}

void PlanEvent(FileSystem& fs, const Board& b, const RecoverRequest& request, RecoveryPlan* plan) {
  const Intent& i = *b.intent;
  for (const Seen* f : {&b.runout, &b.notify}) Readable(*f, &plan->refusals);
  if (!b.runout.there() && b.users_backup.there()) {
    plan->refusals.push_back(b.users_backup.path +
                             " is there, but the run's purge, which comes after the user file, "
                             "is done");
  }
  if (!b.runout.there() && !b.notify.there() && b.register_backup.there()) {
    plan->refusals.push_back(b.register_backup.path + " is there, but both passes are done");
  }
  if (!plan->refusals.empty()) return;
  auto event = [i](State& s) {
    BindBoard(s);
    s.args = {"/E", i.level_argument, i.notice_dir};
    s.NEWSECLEVELI = i.level;
  };
  if (b.runout.there()) {
    PlanUsers(
        b,
        "every user on " + b.runout.path + " put back to level " + std::to_string(i.level) +
            ", no start, logged",
        [event](State& s) {
          event(s);
          REWRITEUSERS(s);
        },
        plan);
    if (b.register_backup.there() && b.register_proven) {
      // The purge stands, logged; only its backup and its list are left.
      plan->steps.push_back(
          RemoveStep(b.register_backup.path, "the register holds the run's purge, logged"));
      plan->steps.push_back(RemoveStep(b.runout.path, "the list of the purge, which is done"));
    } else if (b.register_backup.there()) {
      plan->steps.push_back(PutBackStep(b.register_backup.path, i.register_file,
                                        "the register as it was before the purge"));
    }
    if (!b.register_proven)
      plan->steps.push_back({"twrgstr rewrites " + i.register_file +
                                 ": the entries of every name on " + b.runout.path +
                                 " dropped; then rm " + b.runout.path,
                             [event](State& s) {
                               event(s);
                               PURGEREGISTER(s);
                             }});
  }
  if (b.notify.there() && !b.runout.there() && b.register_backup.there() && b.register_proven) {
    // The notices are written and the marking stands, logged; only its
    // backup and its list are left.
    plan->steps.push_back(
        RemoveStep(b.register_backup.path, "the register holds the run's marking, logged"));
    plan->steps.push_back(RemoveStep(b.notify.path, "the list of the marking, which is done"));
  } else if (b.notify.there()) {
    if (!b.runout.there() && b.register_backup.there()) {
      plan->steps.push_back(PutBackStep(b.register_backup.path, i.register_file,
                                        "the register as it was before the marking"));
    }
    std::string dir = i.notice_dir;
    if (b.notices_due && !AgreedNoticeDir(fs, i, request, &dir, &plan->held)) {
      // The notices, the marking and the summary wait for the sysop.
      plan->held_command =
          "twrgstr --recover " + (i.notice_dir.empty() ? "DIR" : ShellQuote(i.notice_dir));
      return;
    }
    plan->steps.push_back(
        {"twrgstr writes the notices of " + b.notify.path + " into " +
             (dir.empty() ? std::string("the notice directory") : ShellQuote(dir)) +
             ", then rewrites " + i.register_file + ": their entries marked notified; then rm " +
             b.notify.path,
         [event, dir, logged = b.notice_logged](State& s) {
           event(s);
           s.args[2] = dir;
           // Lines that stand already are not appended a second time.
           SetNoticesLogged(logged);
           WRITENOTICES(s);
           SetNoticesLogged(false);
           MARKNOTIFIED(s);
         }});
  }
  // The summary line, as the run writes it after its last pass.
  if (!i.run_summary.empty() && !b.summarized) {
    plan->steps.push_back(
        {"twrgstr appends the run's summary to " + std::string(kChangeLogName) + ": " +
             ShownText(i.run_summary),
         [text = i.run_summary](State& s) { AppendRunLine(*s.fs, *s.clock, text); }});
  }
}

}  // namespace

// A spelling of a board file as the intent gives it: the file's own name
// but for the case of its letters, and so one name in the board directory.
// Anything else (a path, "..", a control byte, another file's name) is no
// spelling this program wrote, and would send a put-back out of the board.
void CheckSpelling(const char* field, const std::string& spelling, const char* name,
                   std::vector<std::string>* refusals) {
  if (EqualIgnoringCase(spelling, name)) return;
  refusals->push_back(std::string(kIntentFile) + ": its " + field + " is \"" + ShownText(spelling) +
                      "\", not a spelling of " + name +
                      "; no run of twrgstr wrote that, and a put-back under it could leave the "
                      "board directory");
}

RecoveryPlan PlanRecovery(FileSystem& fs, const RecoverRequest& request) {
  Board b = LookAtBoard(fs);
  RecoveryPlan plan;
  if (!b.intent_file.there()) {
    PlanWithoutIntent(fs, b, &plan);
    if (!plan.empty()) plan.account = NoIntentAccount(b);
    return plan;
  }
  if (!Readable(b.intent_file, &plan.refusals)) return plan;
  if (!b.intent) {
    // Cut short while it was written: the change had not begun.
    PlanWithoutIntent(fs, b, &plan);
    if (plan.refusals.empty()) {
      plan.steps.push_back(
          RemoveStep(b.intent_file.path, "an intent cut short: nothing was changed"));
    }
    plan.account = "an intent cut short while it was written, before any change";
    return plan;
  }
  plan.account = ChangeText(*b.intent) + " was interrupted; twrgstr finishes it";
  CheckSpelling("users-file", b.intent->users_file, kUserFile, &plan.refusals);
  CheckSpelling("register-file", b.intent->register_file, kRegisterFile, &plan.refusals);
  if (!plan.refusals.empty()) return plan;
  if (b.start_copy_new.there()) {
    plan.steps.push_back(RemoveStep(b.start_copy_new.path, "a start-up copy cut short"));
  }
  if (b.intent->kind == IntentKind::kEvent) {
    PlanEvent(fs, b, request, &plan);
  } else if (b.intent->kind == IntentKind::kUndo) {
    UndoFinish undo = PlanUndoFinish(fs, *b.intent);
    plan.refusals.insert(plan.refusals.end(), undo.refusals.begin(), undo.refusals.end());
    for (RecoveryStep& step : undo.steps) plan.steps.push_back(std::move(step));
  } else {
    PlanConsole(b, &plan);
  }
  if (!plan.refusals.empty()) {
    plan.steps.clear();
    plan.held.clear();
    return plan;
  }
  // The change is not complete while its notices wait.
  if (!plan.held.empty()) return plan;
  plan.steps.push_back({"rm " + ShellQuote(b.intent_file.path) + "    # the change is complete",
                        [](State& s) { ClearIntent(*s.fs); }});
  return plan;
}

int RunRecover(const OptionArgs& args, const OptionContext& cx) {
  RecoverRequest request;
  for (const std::string& arg : args) {
    if (arg.starts_with("--") || request.notice_dir) {
      return OptionFail(cx, "--recover: unexpected '" + ShownText(arg) + "'");
    }
    request.notice_dir = arg;
  }
  Console console(nullptr, cx.out);
  State state(cx.fs, cx.clock, &console);
  BoardLock lock(*cx.fs, LockKind::kExclusive, WaitingTo(state, "recover the board"));
  RecoveryPlan plan = PlanRecovery(*cx.fs, request);
  if (plan.empty()) {
    std::fputs("Nothing to recover: no change was interrupted.\n", cx.out);
    return 0;
  }
  // A node that has a record file open while a step moves or rewrites it
  // would lose what it writes: the steps wait for the nodes, and after a
  // wait are planned again from what the files hold once they closed them.
  if (!plan.steps.empty() && WaitForNodes(state, "recover the board")) {
    plan = PlanRecovery(*cx.fs, request);
  }
  std::fprintf(cx.out, "Found %s.\n", plan.account.c_str());
  if (!plan.refusals.empty()) {
    for (const std::string& r : plan.refusals) std::fprintf(cx.out, "  %s\n", r.c_str());
    std::fputs("Nothing was changed: the board cannot be judged safely.\n", cx.out);
    return 1;
  }
  for (std::size_t n = 0; n < plan.steps.size(); ++n) {
    std::fprintf(cx.out, "%zu. %s\n", n + 1, plan.steps[n].text.c_str());
    std::fflush(cx.out);
    plan.steps[n].run(state);
  }
  if (!plan.held.empty()) {
    std::fprintf(cx.out, "Not done yet: %s:\n  %s\n", plan.held.c_str(), plan.held_command.c_str());
    return 1;
  }
  std::fputs("The board is whole.\n", cx.out);
  return 0;
}

}  // namespace tw
