/*
 * Finds out whether the program's own output leads into a file of the board, by comparing what the
 * descriptors have open with what the directory holds. StreamsOnBoardFiles does the matching,
 * RefusalText words the result, and OutputStaysOutOfBoard joins the two and picks a channel for
 * the line that is not itself a board file. The refusal proper is the false that goes back to the
 * caller.
 */
#include "frame/output_guard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace tw {
namespace {

const char* StreamName(int fd) {
  return fd == STDERR_FILENO ? "standard error" : "standard output";
}

bool IsBoardName(const std::string& name) { return FindBoardFile(name) != nullptr; }

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

std::vector<StreamOnBoard> StreamsOnBoardFiles(FileSystem& fs, const std::string& dir,
                                               const std::vector<int>& fds) {
  // Only a regular file can be a board file: a terminal, a pipe, a socket
  // or /dev/null needs no look at the directory.
  std::vector<std::pair<int, struct stat>> files;
  for (int fd : fds) {
    struct stat st;
    // A closed descriptor makes fstat fail and is passed over, just as a terminal is.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) files.push_back({fd, st});
  }
  if (files.empty()) return {};

  std::vector<std::string> names;
  if (fs.List(dir, &names) != 0) {
    names.clear();
    for (const BoardFileInfo& f : BoardFiles()) names.push_back(f.name);
  }
  std::vector<StreamOnBoard> found;
  for (const auto& [fd, st] : files) {
    for (const std::string& name : names) {
      if (!IsBoardName(name)) continue;
      struct stat board;
      std::string path = dir.empty() ? name : dir + "/" + name;
      // lstat looks at the link itself, so a symbolic link fails the regular-file test; a name
      // gone since the listing is skipped too.
      if (::lstat(path.c_str(), &board) != 0 || !S_ISREG(board.st_mode)) continue;
      if (SameFile(st, board)) {
        found.push_back({fd, name});
        // At most one entry for each descriptor: RefusalText takes a size of 2 to mean both
        // streams.
        break;
      }
    }
  }
  return found;
}

std::string RefusalText(const std::vector<StreamOnBoard>& streams) {
  std::string text;
  if (streams.size() == 2 && streams[0].name == streams[1].name) {
    text = "standard output and standard error are " + streams[0].name + ", a file of the board";
  } else {
    for (const StreamOnBoard& s : streams) {
      if (!text.empty()) text += " and ";
      text += std::string(StreamName(s.fd)) + " is " + s.name;
    }
    text += streams.size() == 1 ? ", a file of the board" : ", files of the board";
  }
  return text +
         "; nothing was changed: send the output to the journal or to a log outside the "
         "board directory";
}

bool OutputStaysOutOfBoard(FileSystem& fs) {
  std::vector<StreamOnBoard> streams = StreamsOnBoardFiles(fs, "", {STDOUT_FILENO, STDERR_FILENO});
  if (streams.empty()) return true;
  std::string line = "twrgstr: " + RefusalText(streams) + "\n";
  auto on = [&](int fd) {
    return std::any_of(streams.begin(), streams.end(),
                       [&](const StreamOnBoard& s) { return s.fd == fd; });
  };
  if (!on(STDERR_FILENO)) {
    std::fputs(line.c_str(), stderr);
    return false;
  }
  // Standard error would add the line to the very file it is about.
  int tty = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  // Without a terminal, and with both streams on the board, this is -1: the line is dropped and
  // the return value alone refuses the start.
  int fd = tty >= 0 ? tty : on(STDOUT_FILENO) ? -1 : STDOUT_FILENO;
  if (fd >= 0) (void)!::write(fd, line.data(), line.size());
  if (tty >= 0) ::close(tty);
  return false;
}

}  // namespace tw
