// The console's and the event run's output never lands in a file of the
// board. A crontab line ending in `>>twrgstr.log` appends every line the
// run prints to TWRGSTR.LOG, the change log, since the program matches
// names ignoring case; `2>>REGISTER.DAT` would tear the register. Before
// anything is touched, a start whose standard output or standard error is
// one of the board's files is refused.
#pragma once

#include <string>
#include <vector>

#include "data/board_files.h"
#include "data/file_system.h"

namespace tw {

// A standard stream that is a board file.
struct StreamOnBoard {
  int fd;            // 1 or 2
  std::string name;  // the board file, spelt as on disk
};

// The descriptors among `fds` that are, by device and inode, a regular
// file of `dir` ("" for the current directory) whose name is one of
// the board files (data/board_files.h) under any spelling; a hard link of one under another
// name counts too. A name that is a symbolic link is not the board's file:
// the program never writes through one. When the directory cannot be
// listed, the names are compared as they are spelt in the list.
std::vector<StreamOnBoard> StreamsOnBoardFiles(FileSystem& fs, const std::string& dir,
                                               const std::vector<int>& fds);

// The line that refuses the start, without the program's name:
// "standard output is TWRGSTR.LOG, a file of the board; ...".
std::string RefusalText(const std::vector<StreamOnBoard>& streams);

// Checks standard output and standard error against the board in the
// current directory. When one of them is a board file, says so on
// standard error, or, when that is the board file, on the terminal, or
// else on a standard output that is not one (a cron job's log), and
// returns false: the caller exits with 1, having changed nothing.
bool OutputStaysOutOfBoard(FileSystem& fs);

}  // namespace tw
