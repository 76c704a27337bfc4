/*
 * Checks the guard that tells whether an output stream is being written into one of the board's
 * own files. The lookup tests open real descriptors on a scratch board, pass them to
 * StreamsOnBoardFiles and compare the descriptors and names it returns. Identity goes by inode, so
 * the tests vary spelling, hard links, symbolic links and directories around the same few names.
 * The refusal text is tested apart from that, on hand-made results that need no open file.
 */
#include "frame/output_guard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "support/disk_board.h"

namespace tw {
namespace {

namespace fs = std::filesystem;

// Descriptors opened for a case, closed at its end.
struct Fds {
  std::vector<int> fds;
  ~Fds() {
    for (int fd : fds) ::close(fd);
  }
  int Append(const fs::path& path) {
    // O_CREAT and O_APPEND act like a shell's >> redirection: the target comes into being here if
    // the board does not have it yet.
    fds.push_back(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644));
    EXPECT_GE(fds.back(), 0) << path;
    return fds.back();
  }
};

TEST(OutputGuard, FindsBoardFilesByInodeUnderAnySpelling) {
  struct {
    const char* what;
    std::vector<std::string> board;  // files made in the board first
    const char* target;              // what the stream appends to, in the board
    std::string found;               // the board file it is, "" for none
  } cases[] = {
      {"the change log spelt as in a crontab", {}, "twrgstr.log", "twrgstr.log"},
      {"the change log as the program spells it", {}, "TWRGSTR.LOG", "TWRGSTR.LOG"},
      {"the register in mixed case", {}, "Register.Dat", "Register.Dat"},
      {"a work file", {}, "USERBACK.NEW", "USERBACK.NEW"},
      {"the other spelling of two", {"TWRGSTR.LOG"}, "twrgstr.log", "twrgstr.log"},
      {"a longer name", {}, "TWRGSTR.LOG.1", ""},
      {"another file of the directory", {"TWUSERS.DAT"}, "run.log", ""},
  };
  for (const auto& c : cases) {
    DiskBoard board;
    // Made before the stream is opened, so that in the row with two spellings both files exist
    // side by side and the answer must be the one the stream is on.
    for (const std::string& name : c.board) DiskBoard::Write(name, std::string("board\n"));
    Fds fds;
    int fd = fds.Append(c.target);
    std::vector<StreamOnBoard> got = StreamsOnBoardFiles(*PosixFileSystem(), "", {fd});
    if (c.found.empty()) {
      // got[0] is evaluated only when the expectation fails, and then the list has an element.
      EXPECT_TRUE(got.empty()) << c.what << ": " << got[0].name;
    } else {
      ASSERT_EQ(got.size(), 1u) << c.what;
      EXPECT_EQ(got[0].fd, fd) << c.what;
      EXPECT_EQ(got[0].name, c.found) << c.what;
    }
  }
}

TEST(OutputGuard, HardLinkCountsSymbolicLinkAndOtherDirectoriesDoNot) {
  DiskBoard board;
  DiskBoard::Write("TWUSERS.DAT", std::string(315, 'u'));
  // A hard link shares the inode, so output to users.out outside the board would land in
  // TWUSERS.DAT.
  fs::create_hard_link("TWUSERS.DAT", board.outside() / "users.out");
  DiskBoard::Write(board.outside() / "run.log", std::string("old run\n"));
  // Opening this name follows the link to run.log outside, so the stream's inode is not that of a
  // file in the board, though the name is a board name.
  fs::create_symlink(board.outside() / "run.log", "TWRGSTR.LOG");
  DiskBoard::Write(board.outside() / "REGISTER.DAT", std::string(36, 'r'));
  Fds fds;
  int hard = fds.Append(board.outside() / "users.out");
  int through_link = fds.Append("TWRGSTR.LOG");
  // The right name in the wrong directory: a match by name alone would report it.
  int elsewhere = fds.Append(board.outside() / "REGISTER.DAT");
  int null = ::open("/dev/null", O_WRONLY);
  fds.fds.push_back(null);
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  fds.fds.insert(fds.fds.end(), {pipe_fds[0], pipe_fds[1]});

  // The one match is passed last, so the descriptors before it must be skipped without ending the
  // search.
  std::vector<StreamOnBoard> got = StreamsOnBoardFiles(
      *PosixFileSystem(), "", {through_link, elsewhere, null, pipe_fds[1], hard});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].fd, hard);
  EXPECT_EQ(got[0].name, "TWUSERS.DAT");

  // The same board seen from outside, by its path.
  got = StreamsOnBoardFiles(*PosixFileSystem(), (board.root() / "board").string(), {hard});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].name, "TWUSERS.DAT");
}

TEST(OutputGuard, BothStreamsAreFound) {
  DiskBoard board;
  Fds fds;
  int out = fds.Append("twrgstr.log");
  int err = fds.Append("REGISTER.DAT");
  // The results are expected in the order in which the descriptors are passed.
  std::vector<StreamOnBoard> got = StreamsOnBoardFiles(*PosixFileSystem(), "", {out, err});
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].name, "twrgstr.log");
  EXPECT_EQ(got[1].name, "REGISTER.DAT");
}

TEST(OutputGuard, RefusalNamesEachStreamAndFile) {
  const std::string advice =
      "; nothing was changed: send the output to the journal or to a log outside the board "
      "directory";
  // Descriptor 1 is worded as standard output and 2 as standard error. Two streams on one file
  // share a single mention with "are" and "a file"; on two files each gets its own "is" and the
  // ending turns to "files".
  struct {
    std::vector<StreamOnBoard> streams;
    std::string text;
  } cases[] = {
      {{{1, "twrgstr.log"}}, "standard output is twrgstr.log, a file of the board"},
      {{{2, "REGISTER.DAT"}}, "standard error is REGISTER.DAT, a file of the board"},
      {{{1, "TWRGSTR.LOG"}, {2, "TWRGSTR.LOG"}},
       "standard output and standard error are TWRGSTR.LOG, a file of the board"},
      {{{1, "TWRGSTR.LOG"}, {2, "REGISTER.DAT"}},
       "standard output is TWRGSTR.LOG and standard error is REGISTER.DAT, files of the board"},
  };
  for (const auto& c : cases) EXPECT_EQ(RefusalText(c.streams), c.text + advice);
}

}  // namespace
}  // namespace tw
