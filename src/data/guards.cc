#include "data/guards.h"

#include "data/board_files.h"
#include "data/lost_register.h"
#include "data/record_file.h"

namespace tw {

namespace {

// The spelling on disk; a listing that fails is the stop.
std::string Resolved(FileSystem& fs, std::string_view dos_name, std::source_location loc) {
  return DiskNameOf(fs, HostName(dos_name), PlaceOf(loc, 1));
}

// A name that is there but is no regular file of its own: 5. Read or
// replaced through a link, the change would reach the file it points to.
void RequireOwnFile(const std::string& name, FileKind kind, const std::string& what,
                    std::source_location loc) {
  // A missing name passes here, because callers differ: RequireAppendable accepts it, while the
  // others report it with their own error number.
  if (kind != FileKind::kNone && kind != FileKind::kRegular) {
    RuntimeError(5, PlaceOf(loc, 2), "cannot " + what + ": " + name + " " + KindText(kind));
  }
}

// A record file that a privileged user may not open for rewriting: 5.
void RequireOwnNames(FileSystem& fs, const std::string& name, const std::string& what,
                     std::source_location loc) {
  if (int rc = fs.CheckOwnNames(name)) {
    RuntimeError(rc, PlaceOf(loc, 7), "cannot " + what + ": " + name + " " + fs.LastReason());
  }
}

// A file that a privileged user may not read: 5.
void RequireOwnText(FileSystem& fs, const std::string& name, std::source_location loc) {
  if (int rc = fs.CheckReadable(name)) {
    RuntimeError(rc, PlaceOf(loc, 8), "cannot open " + name + ": " + name + " " + fs.LastReason());
  }
}

// Only user and entry files count; a name that FindBoardFile does not know is no record file and
// skips the check for other names.
bool IsRecordFile(std::string_view dos_name) {
  const BoardFileInfo* f = FindBoardFile(dos_name);
  return f && (f->kind == BoardFileKind::kUsers || f->kind == BoardFileKind::kEntries);
}

}  // namespace

void RequireReplaceable(FileSystem& fs, std::string_view live, std::string_view backup,
                        std::source_location loc) {
  const std::string live_name = Resolved(fs, live, loc);
  const std::string backup_name = Resolved(fs, backup, loc);
  const std::string what = "rename " + live_name + " to " + backup_name;
  const FileKind kind = fs.KindOf(live_name);
  // Tested before RequireOwnFile, which would let a missing live file through.
  if (kind == FileKind::kNone) {
    RuntimeError(2, PlaceOf(loc, 3), "cannot " + what + ": " + live_name + " does not exist");
  }
  RequireOwnFile(live_name, kind, what, loc);
  RequireOwnNames(fs, live_name, what, loc);
  if (fs.Exists(backup_name)) {
    RuntimeError(5, PlaceOf(loc, 4), "cannot " + what + ": " + LeftoverReason(backup_name));
  }
}

void RequireNoInterruptedChange(FileSystem& fs, std::source_location loc) {
  const std::string intent = Resolved(fs, kIntentFile, loc);
  // Whatever stands under the name blocks the change, even a link that points nowhere, since
  // KindOf does not follow it.
  if (fs.KindOf(intent) == FileKind::kNone) return;
  RuntimeError(5, PlaceOf(loc, 6),
               "cannot start a change: " + intent +
                   " exists; it holds a change that was interrupted: " + kRecoveryAdvice);
}

void RequirePresent(FileSystem& fs, std::string_view dos_name, std::source_location loc) {
  const std::string name = Resolved(fs, dos_name, loc);
  const FileKind kind = fs.KindOf(name);
  RequireOwnFile(name, kind, "open " + name, loc);
  if (kind == FileKind::kRegular && IsRecordFile(dos_name)) {
    RequireOwnNames(fs, name, "open " + name, loc);
  }
  if (kind == FileKind::kRegular) {
    // A text read later (the warning text) that its open would refuse
    // stops now, before the first change.
    if (!IsRecordFile(dos_name)) RequireOwnText(fs, name, loc);
    return;
  }
  const std::string dir = DirName(name);
  if (!dir.empty() && fs.KindOf(dir) != FileKind::kDirectory) {
    RuntimeError(3, PlaceOf(loc, 5), "cannot open " + name + ": " + dir + " is no directory");
  }
  // A board without a register is a new one, or one that lost it.
  const std::string hint = EqualIgnoringCase(std::string(dos_name), kRegisterFile)
                               ? "; " + MissingRegisterAdvice(fs)
                               : "";
  RuntimeError(2, PlaceOf(loc, 5), "cannot open " + name + ": " + name + " does not exist" + hint);
}

std::unique_ptr<Directory> RequireDirectory(FileSystem& fs, std::string_view dos_dir,
                                            std::source_location loc) {
  if (dos_dir.empty()) {
    RuntimeError(3, PlaceOf(loc, 6),
                 "cannot write the notices that are due: no notice directory given (twrgstr /E "
                 "LEVEL DIR)");
  }
  const std::string dir = Resolved(fs, dos_dir, loc);
  // A link to the directory serves as well, where it may be followed.
  std::unique_ptr<Directory> held;
  const int rc = fs.OpenDirectory(dir, &held);
  if (rc == 0) return held;
  if (rc != 3) {
    // LastReason describes the latest failure, so it is read before another call such as KindOf
    // below could replace it.
    RuntimeError(rc, PlaceOf(loc, 6), "cannot create files in " + dir + ": " + fs.LastReason());
  }
  // Error 3 covers both a missing path and one that is no directory; the kind only picks the
  // wording.
  const FileKind kind = fs.KindOf(dir);
  RuntimeError(3, PlaceOf(loc, 6),
               "cannot create files in " + dir + ": " +
                   (kind == FileKind::kNone ? "no such directory" : dir + " is not a directory"));
}

void RequireAppendable(FileSystem& fs, std::string_view dos_name, std::source_location loc) {
  const std::string name = Resolved(fs, dos_name, loc);
  RequireOwnFile(name, fs.KindOf(name), "append to " + name, loc);
}

BoardLock::BoardLock(FileSystem& fs, LockKind kind, const Waiting& waiting,
                     std::source_location loc)
    : fs_(fs) {
  // TryLock never waits, so the pause between attempts is left to the callback; one that returns
  // at once makes this a busy loop.
  for (bool first = true;; first = false) {
    bool held = false;
    if (int rc = fs.TryLock(kind, &held)) {
      FileError(&fs, rc, PlaceOf(loc, 4),
                std::string("lock the board directory with ") + kLockFile);
    }
    if (held) {
      // Kept only from the moment the lock is held, so that this command's listing is not made
      // while it still waits for another run's changes.
      names_.emplace(fs);
      return;
    }
    waiting(first);
  }
}

// The body runs before the members are destroyed: the lock is given back first, then names_ lets
// go of the kept names.
BoardLock::~BoardLock() { fs_.Unlock(); }

void RequireWithinLimit(RecordHandle& file, std::source_location loc) {
  const std::uint64_t bytes = file.Bytes(loc);
  if (bytes > kRecordFileLimit) {
    RuntimeError(203, PlaceOf(loc, 9),
                 "cannot read " + file.name() + ": it holds " + std::to_string(bytes) +
                     " bytes, more than the " + std::to_string(kRecordFileLimit) +
                     " a record file may hold (over three million users); nothing was changed");
  }
}

}  // namespace tw
