// Guards a command runs before its first change. Each one only looks: it
// stops with the number that the later step would give on the same
// condition, at the caller's place, and changes nothing. The steps keep
// their own I/O tests, so a condition that changes in between still stops
// safely there.
#pragma once

#include <string_view>

#include "data/file_system.h"
#include "data/record_file.h"

namespace tw {

// No file of the DOS name, in any case: a rename to it would fail with 5.
void RequireAbsent(FileSystem& fs, std::string_view dos_name, Loc loc = Loc::current());
// The file of the DOS name exists (in any case): otherwise 2, or 3 when its
// directory is missing, as an open of it would fail.
void RequirePresent(FileSystem& fs, std::string_view dos_name, Loc loc = Loc::current());
// The DOS path names a directory, every component matched ignoring case:
// otherwise 3, as a create inside it would fail. An empty path is none.
void RequireDirectory(FileSystem& fs, std::string_view dos_dir, Loc loc = Loc::current());

}  // namespace tw
