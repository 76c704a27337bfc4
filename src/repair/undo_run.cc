// The undo carried out: as an option, and as recovery finishes it.
#include <algorithm>
#include <cstring>
#include <memory>

#include "data/board_files.h"
#include "data/cp437.h"
#include "data/guards.h"
#include "data/record_file.h"
#include "data/runtime_error.h"
#include "data/shown_text.h"
#include "frame/nodes.h"
#include "repair/undo.h"
#include "screen/console.h"

namespace tw {
namespace {

// Whole records of a file, pulled one at a time.
class Pull {
 public:
  // The block holds 256 whole records, so a full read never splits one. A failed open only sets
  // ok() to false: Next() then gives nullptr as at an end of file, and the caller has to ask ok()
  // to tell the two apart.
  Pull(FileSystem& fs, const std::string& path, std::size_t size)
      : size_(size), block_(size * 256) {
    ok_ = fs.Open(path, OpenMode::kReadOnly, &file_) == 0;
  }
  ~Pull() {
    if (file_) file_->Close();
  }
  // The next record, or nullptr at the end or on a failure (ok() false).
  const std::uint8_t* Next() {
    if (!ok_) return nullptr;
    if (at_ + size_ > got_) {
      if (end_) return nullptr;
      std::size_t got = 0;
      if (file_->Read(block_.data(), block_.size(), &got) != 0) {
        ok_ = false;
        return nullptr;
      }
      // A short read is taken as the end. A file that fills its last block exactly costs one more
      // read, which gets 0 bytes and returns nullptr below.
      end_ = got < block_.size();
      at_ = 0;
      got_ = got;
      if (got_ < size_) return nullptr;
    }
    // The pointer leads into block_ and holds only until a later call refills it, so a record is
    // decoded or compared before the next one is pulled.
    const std::uint8_t* r = &block_[at_];
    at_ += size_;
    return r;
  }
  bool ok() const { return ok_; }

 private:
  std::size_t size_;
  std::vector<std::uint8_t> block_;
  std::unique_ptr<File> file_;
  std::size_t at_ = 0, got_ = 0;
  bool ok_ = false, end_ = false;
};

std::string DiskName(FileSystem& fs, const char* name) {
  std::string path = name;
  if (ResolveName(fs, name, &path) != 0) return "";
  return path;
}

bool There(FileSystem& fs, const std::string& path) {
  return !path.empty() && fs.KindOf(path) != FileKind::kNone;
}

// Whether `live` is `backup` with the plan's edit of the user file made:
// the name, level and start date of every record (the host's own fields
// may have been written since).
bool UsersHold(FileSystem& fs, const std::string& live, const std::string& backup,
               const UndoPlan& plan) {
  Pull a(fs, backup, kUserRecordSize), b(fs, live, kUserRecordSize);
  const UndoUsers edit(plan);
  for (std::uint64_t i = 0;; ++i) {
    const std::uint8_t* old_record = a.Next();
    const std::uint8_t* new_record = b.Next();
    // Both files are pulled before either is tested, so they must end at the same index: with 3
    // records in the backup and 4 in the live file, i = 3 finds one pointer null and answers
    // false. A failed read looks like an end, hence the two ok() checks.
    if (!old_record || !new_record) return !old_record && !new_record && a.ok() && b.ok();
    USERS want, got;
    Decode(old_record, &want);
    Decode(new_record, &got);
    edit.ApplyAt(i, want);
    if (!SameName(want.USERNAME, got.USERNAME) || want.SECURITYLEVEL != got.SECURITYLEVEL ||
        want.SUBSCRIPTIONDATE != got.SUBSCRIPTIONDATE) {
      return false;
    }
  }
}

// Whether `live` is `backup` with the plan's edit of the register made,
// entry by entry and exactly.
bool RegisterHolds(FileSystem& fs, const std::string& live, const std::string& backup,
                   const UndoPlan& plan) {
  Pull a(fs, backup, kRegisterRecordSize), b(fs, live, kRegisterRecordSize);
  const UndoEntries edit(plan);
  // Each call uses up one live entry, so the calls must come in the order the entries stand in the
  // edited file. A live file that ends early fails here.
  auto same = [&](const REGISTRATION& want) {
    const std::uint8_t* got = b.Next();
    std::uint8_t bytes[kRegisterRecordSize];
    Encode(want, bytes);
    return got && std::memcmp(bytes, got, sizeof bytes) == 0;
  };
  std::uint64_t i = 0;
  for (const std::uint8_t* record; (record = a.Next()); ++i) {
    // Entries put back before i come first, then entry i itself unless it is dropped. With a
    // backup of A B C, a drop of 1 and X put back before 2, the live file must read A X C: B pulls
    // nothing from it, X and C one entry each.
    for (const REGISTRATION& r : edit.Before(i)) {
      if (!same(r)) return false;
    }
    REGISTRATION r;
    Decode(record, &r);
    if (edit.ApplyAt(i, r) != EditAction::kDrop && !same(r)) return false;
  }
  // Here i is the number of entries in the backup, the index under which the plan keeps what goes
  // back at the end.
  for (const REGISTRATION& r : edit.Before(i)) {
    if (!same(r)) return false;
  }
  // A failed read of the backup would pass for its end, so a.ok() is asked too. b.ok() comes after
  // the last b.Next(), since that very pull may be the one that fails.
  return a.ok() && !b.Next() && b.ok();
}

void Bind(State& s) {
  s.F.Bind(kUserFile);
  s.G.Bind(kRegisterFile);
}

// The plan made afresh on the live files, as the undo made it.
UndoPlan FreshPlan(State& s, const LoggedChange& change) {
  UndoPlan plan;
  UndoError error;
  if (!PlanUndo(*s.fs, change, kUserFile, kRegisterFile, &plan, &error)) {
    FileError(s.fs, error.code, PlaceOf(Loc::current()), "read the board to undo: " + error.text);
  }
  return plan;
}

// The undo's own lines stand in the log even when it rewrote nothing.
void EnsureLogged(State& s, const Intent& intent) {
  // Growth past the size kept in the intent means a rewrite has already logged. If neither did,
  // the first line is still needed: without it the log would show no undo, and LastStandingChange
  // would find the same change again.
  if (ChangeLogSize(*s.fs) != intent.log_size) return;
  ChangeLog log(*s.clock, "undo");
  log.AppendEvenEmpty();
  log.Append(*s.fs);
}

int Usage(std::FILE* err, const std::string& what) {
  std::fprintf(err, "twrgstr: --undo: %s (see twrgstr --help)\n", what.c_str());
  return 2;
}

}  // namespace

UndoFinish PlanUndoFinish(FileSystem& fs, const Intent& i) {
  UndoFinish f;
  f.account = "the undo of the change of " + Cp437ToUtf8(i.undo_of);
  UndoError unread;
  std::optional<LoggedChange> change = ChangeAt(fs, i.undo_from, i.undo_to, i.undo_of, &unread);
  if (!change && !unread.text.empty()) {
    f.refusals.push_back(unread.text + ": the change the undo puts back cannot be read");
    return f;
  }
  if (!change) {
    f.refusals.push_back(std::string(kChangeLogName) + " holds no change " +
                         Cp437ToUtf8(i.undo_of) + " at byte " + std::to_string(i.undo_from) +
                         ": the change the undo puts back cannot be read");
    return f;
  }
  // Both names are looked at before returning, so the refusals list each file that is in the way.
  for (const char* name : {kRegisterBackup, kNotifyFile}) {
    const std::string path = DiskName(fs, name);
    if (There(fs, path)) f.refusals.push_back(path + " is there too; no undo makes it");
  }
  if (!f.refusals.empty()) return f;
  // What the undo logged so far: each rewrite's lines once its file was
  // on disk.
  const LoggedChange own = LinesFrom(fs, i.log_size);
  // No lines can mean that the rewrite never began, or that it stopped after its file reached the
  // disk and before the log did. The two are not told apart: either way the rewrite counts as not
  // done.
  const bool users_logged = !own.fields.empty(), entries_logged = !own.entries.empty();
  const std::string users = DiskName(fs, kUserFile), reg = DiskName(fs, kRegisterFile);
  const std::string users_backup = DiskName(fs, kUserBackup);
  const std::string register_backup = DiskName(fs, kConsoleRegisterBackup);
  // The steps run after this function has returned, so their functions capture this copy by value.
  // The proofs below capture by reference, as finish() calls them at once.
  const LoggedChange c = *change;
  UndoError error;
  // Each rewrite, in the undo's order: its backup goes once its lines are
  // logged and the live file is proven to be the backup with the undo's
  // edit; any other backup is put back and the rewrite made again.
  auto finish = [&](bool logged, const std::string& backup, const std::string& live,
                    const std::function<bool()>& holds, const std::string& what,
                    RecoveryStep rewrite) {
    // Four cases. Logged and no backup: nothing is left to do. Not logged and no backup: only the
    // rewrite. Backup, logged and proven: only its removal. Any other backup: put back, then the
    // rewrite.
    bool redo = !logged;
    if (There(fs, backup)) {
      const bool proven = logged && holds();
      f.steps.push_back(proven ? RemoveStep(backup, what + " holds the undo, logged")
                               : PutBackStep(backup, live, what + " as it was before the undo"));
      redo = !proven;
    }
    // This must follow the put-back step in the list, because the rewrite makes its plan from the
    // live file at the time it runs.
    if (redo) f.steps.push_back(std::move(rewrite));
  };
  finish(users_logged, users_backup, i.users_file,
         [&] {
           // PlanUndo wants both files, but only the users' half of this plan is compared, so the
           // live register serves beside the users' backup. A plan that cannot be made counts as
           // not proven.
           UndoPlan before;
           return PlanUndo(fs, c, users_backup, kRegisterFile, &before, &error) &&
                  UsersHold(fs, users, users_backup, before);
         },
         "the user file",
         {"twrgstr rewrites " + i.users_file +
              ": the level and start of each user the change wrote put back, logged",
          [c](State& s) {
            Bind(s);
            const UndoPlan plan = FreshPlan(s, c);
            if (plan.ChangesUsers()) UndoUserFile(s, plan);
          }});
  finish(entries_logged, register_backup, i.register_file,
         [&] {
           UndoPlan before;
           return PlanUndo(fs, c, kUserFile, register_backup, &before, &error) &&
                  RegisterHolds(fs, reg, register_backup, before);
         },
         "the register",
         {"twrgstr rewrites " + i.register_file +
              ": the entries the change dropped, added and marked put back, logged",
          [c](State& s) {
            Bind(s);
            const UndoPlan plan = FreshPlan(s, c);
            if (plan.ChangesRegister()) UndoRegister(s, plan);
          }});
  // Judged now, while a rewrite listed above may still log before this step runs. EnsureLogged
  // therefore looks at the log's size again and appends nothing if it has grown.
  if (own.from == own.to) {
    f.steps.push_back({"twrgstr appends the undo's first line to " + std::string(kChangeLogName) +
                           ", unless a rewrite did",
                       [i](State& s) { EnsureLogged(s, i); }});
  }
  return f;
}

int RunUndo(const std::vector<std::string>& args, FileSystem* fs, Clock* clock, std::FILE* out,
            std::FILE* err) {
  bool dry_run = false;
  std::optional<std::string> dir;
  for (const std::string& a : args) {
    if (a == "--dry-run" && !dry_run) {
      dry_run = true;
    } else if (a == "--dry-run") {
      return Usage(err, "--dry-run is given twice");
    } else if (a.starts_with("--") || dir) {
      return Usage(err, "unexpected '" + ShownText(a) + "'");
    } else {
      dir = a;
    }
  }
  if (dir && fs->KindOf(HostName(*dir)) != FileKind::kDirectory) {
    return Usage(err, ShownText(*dir) + " is no notice directory");
  }
  Console console(nullptr, out);
  State s(fs, clock, &console, {"--undo"});
  // A dry run only reads, so it shares the lock. The lock is taken before the log is read, so that
  // no other run changes the files between the plan and the edits.
  BoardLock lock(*fs, dry_run ? LockKind::kShared : LockKind::kExclusive,
                 WaitingTo(s, "undo the last change"));
  RequireNoInterruptedChange(*fs);
  UndoError error;
  std::optional<LoggedChange> change = LastStandingChange(*fs, &error);
  if (!error.text.empty()) FileError(fs, error.code, PlaceOf(Loc::current()), "read " + error.text);
  if (!change) {
    std::fputs("Nothing to undo: the change log holds no change that stands.\n", out);
    return 1;
  }
  UndoPlan plan;
  std::fprintf(out, "Undo of the change of %s:\n", Cp437ToUtf8(change->Named()).c_str());
  // Each line as it is made: a run may have changed every user.
  auto say = [out](const std::string& line) { std::fprintf(out, "  %s\n", line.c_str()); };
  if (!PlanUndo(*fs, *change, kUserFile, kRegisterFile, &plan, &error, say)) {
    FileError(fs, error.code, PlaceOf(Loc::current()), "read " + error.text);
  }
  // The code follows from the plan alone, so a dry run exits with the same code as a completed
  // undo would.
  const int code = plan.left ? 1 : 0;
  if (dry_run) {
    std::fputs("Nothing was changed (--dry-run).\n", out);
    return code;
  }
  std::fflush(out);
  // These checks stand before the intent is recorded: a file that cannot be replaced or appended
  // to stops the run while the board is untouched and recovery has nothing to finish.
  RequireReplaceable(*fs, kConsoleUserCycle);
  RequireReplaceable(*fs, kConsoleRegisterCycle);
  RequireAppendable(*fs, kChangeLogName);
  WaitForNodes(s, "undo the last change");
  Bind(s);
  // The intent holds the log's size from before the undo's first line, which EnsureLogged and
  // PlanUndoFinish both measure from. It is recorded before the first rewrite and cleared after
  // the log is complete, so a stop anywhere between leaves recovery what it needs.
  const Intent intent = UndoIntent(*fs, *change);
  RecordIntent(*fs, intent);
  if (plan.ChangesUsers()) UndoUserFile(s, plan);
  if (plan.ChangesRegister()) UndoRegister(s, plan);
  EnsureLogged(s, intent);
  ClearIntent(*fs);
  if (plan.left) {
    std::fprintf(out, "Undone, but %d %s left as %s (named above).\n", plan.left,
                 plan.left == 1 ? "record is" : "records are",
                 plan.left == 1 ? "it is" : "they are");
  } else {
    std::fputs("Undone.\n", out);
  }
  return code;
}

}  // namespace tw
