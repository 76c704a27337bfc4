#include "data/guards.h"

#include "data/record_file.h"

namespace tw {

void RequireReplaceable(FileSystem& fs, std::string_view live, std::string_view backup,
                        std::source_location loc) {
  std::string live_name, backup_name;
  if (int rc = ResolveName(fs, HostName(live), &live_name)) {
    FileError(&fs, rc, PlaceOf(loc, 1), "list the directory of " + HostName(live));
  }
  if (int rc = ResolveName(fs, HostName(backup), &backup_name)) {
    FileError(&fs, rc, PlaceOf(loc, 1), "list the directory of " + HostName(backup));
  }
  const std::string what = "rename " + live_name + " to " + backup_name + ": ";
  switch (fs.KindOf(live_name)) {
    case FileKind::kNone:
      RuntimeError(2, PlaceOf(loc, 1), "cannot " + what + live_name + " does not exist");
    case FileKind::kRegular:
      break;
    case FileKind::kLink:
      // Replacing it would leave a plain file here and the linked file
      // with the old data.
      RuntimeError(5, PlaceOf(loc, 2), "cannot " + what + live_name + " is a symbolic link");
    default:
      RuntimeError(5, PlaceOf(loc, 2), "cannot " + what + live_name + " is not a regular file");
  }
  if (fs.Exists(backup_name)) {
    RuntimeError(5, PlaceOf(loc, 3), "cannot " + what + LeftoverReason(backup_name));
  }
}

namespace {
// The spelling on disk; a listing that fails is the stop.
std::string Resolved(FileSystem& fs, std::string_view dos_name, std::source_location loc) {
  std::string name;
  if (int rc = ResolveName(fs, HostName(dos_name), &name)) {
    FileError(&fs, rc, PlaceOf(loc, 1), "list the directory of " + HostName(dos_name));
  }
  return name;
}
}  // namespace

void RequirePresent(FileSystem& fs, std::string_view dos_name, std::source_location loc) {
  const std::string name = Resolved(fs, dos_name, loc);
  switch (fs.KindOf(name)) {
    case FileKind::kRegular:
      return;
    case FileKind::kNone:
      break;
    case FileKind::kLink:
      // Read through, a link would copy a file from anywhere into the
      // notices.
      RuntimeError(5, PlaceOf(loc, 7), "cannot open " + name + ": " + name + " is a symbolic link");
    default:
      RuntimeError(5, PlaceOf(loc, 7),
                   "cannot open " + name + ": " + name + " is not a regular file");
  }
  const std::string dir = DirName(name);
  if (!dir.empty() && fs.KindOf(dir) != FileKind::kDirectory) {
    RuntimeError(3, PlaceOf(loc, 5), "cannot open " + name + ": " + dir + " is no directory");
  }
  RuntimeError(2, PlaceOf(loc, 5), "cannot open " + name + ": " + name + " does not exist");
}

void RequireDirectory(FileSystem& fs, std::string_view dos_dir, std::source_location loc) {
  if (dos_dir.empty()) {
    RuntimeError(3, PlaceOf(loc, 6),
                 "cannot write the notices that are due: no notice directory given (twrgstr /E "
                 "LEVEL DIR)");
  }
  const std::string dir = Resolved(fs, dos_dir, loc);
  // Followed if a link: a link to the directory serves as well.
  const FileKind kind = fs.KindOf(dir);
  if (kind == FileKind::kDirectory || fs.KindOf(dir + "/.") == FileKind::kDirectory) return;
  RuntimeError(3, PlaceOf(loc, 6),
               "cannot create files in " + dir + ": " +
                   (kind == FileKind::kNone ? "no such directory" : dir + " is not a directory"));
}

void RequireAppendable(FileSystem& fs, std::string_view dos_name, std::source_location loc) {
  const std::string name = Resolved(fs, dos_name, loc);
  const FileKind kind = fs.KindOf(name);
  if (kind == FileKind::kNone || kind == FileKind::kRegular) return;
  RuntimeError(5, PlaceOf(loc, 8),
               "cannot append to " + name + ": " + name +
                   (kind == FileKind::kLink ? " is a symbolic link" : " is not a regular file"));
}

BoardLock::BoardLock(FileSystem& fs, LockKind kind, const Waiting& waiting,
                     std::source_location loc)
    : fs_(fs) {
  for (bool first = true;; first = false) {
    bool held = false;
    if (int rc = fs.TryLock(kind, &held)) {
      FileError(&fs, rc, PlaceOf(loc, 4), "lock the board directory");
    }
    if (held) return;
    waiting(first);
  }
}

BoardLock::~BoardLock() { fs_.Unlock(); }

}  // namespace tw
