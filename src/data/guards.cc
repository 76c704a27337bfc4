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
