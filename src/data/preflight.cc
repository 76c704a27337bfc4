/*
 * Each guard turns the DOS name into a host path, asks the file system one question and returns
 * silently or stops through RuntimeError.
 */
#include "data/preflight.h"

namespace tw {

void RequireAbsent(FileSystem& fs, std::string_view dos_name, Loc loc) {
  if (fs.Exists(ResolveName(fs, HostName(dos_name)))) RuntimeError(5, PlaceOf(loc));
}

void RequirePresent(FileSystem& fs, std::string_view dos_name, Loc loc) {
  std::string path = ResolvePath(fs, HostName(dos_name));
  if (fs.Exists(path)) return;
  std::string dir = DirName(path);
  // A bare name has no directory that could be missing, so it gives 2.
  RuntimeError(dir.empty() || fs.IsDirectory(dir) ? 2 : 3, PlaceOf(loc));
}

void RequireDirectory(FileSystem& fs, std::string_view dos_dir, Loc loc) {
  if (dos_dir.empty() || !fs.IsDirectory(ResolvePath(fs, HostName(dos_dir)))) {
    RuntimeError(3, PlaceOf(loc));
  }
}

}  // namespace tw
