// The board's nodes at work. The host keeps the user file open while a
// caller is online, reads the caller's record at logon and writes it back
// at logoff through the same handle; a rewrite of the file meanwhile
// would move the old file aside and erase it with that write. So a change
// first waits while any other process has a record file open, and the
// replace cycle keeps nodes out of the new file while it is written.
#pragma once

#include <functional>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

#include "data/file_system.h"

namespace tw {

// The processes that hold one record file, by its spelling on disk.
struct HeldFile {
  std::string name;
  std::vector<FileHolder> holders;
};

// "process 1234 (dosemu2.bin)", "processes 1234 (dosbox) and 1240 (dosbox)",
// "a process whose number is not known".
std::string HoldersText(const std::vector<FileHolder>& holders);

// The first record file (TWUSERS.DAT, then REGISTER.DAT) that another
// process has open, or nothing; a file that cannot be looked at is the
// runtime error stop at `loc`.
std::optional<HeldFile> FindHeldRecordFile(
    FileSystem& fs, std::source_location loc = std::source_location::current());

// Returns once no other process has a record file open. Meanwhile
// `waiting` is called again and again (`first` the first time) with what
// holds which file, and is expected to wait a little; it may end the
// program.
using NodeWaiting = std::function<void(bool first, const HeldFile& held)>;
void AwaitNoHolders(FileSystem& fs, const NodeWaiting& waiting,
                    std::source_location loc = std::source_location::current());

// Where the replace cycle says that it could not keep nodes out of a new
// file (see File::KeepOthersOut): said once in a program's life, the
// first time. By default (and after SetKeepOutNotice(nullptr)) a line on
// standard error.
void SetKeepOutNotice(std::function<void(const std::string& line)> notice);
void TellKeepOutFailed(const std::string& why);

}  // namespace tw
