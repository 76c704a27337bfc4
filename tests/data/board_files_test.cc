// The table of board files is the one the manual page tells and the one
// the replace cycles use: a name added or renamed in one place shows up
// here.
#include "data/board_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <string>

namespace tw {
namespace {

// The files of the FILES section of the manual page: the name of each
// entry (".TP", then ".B NAME").
std::set<std::string> ManualBoardFiles() {
  std::ifstream in(std::string(TW_SOURCE_DIR) + "/doc/twrgstr.1");
  const std::regex tag("^\\.B ([A-Z]+\\.[A-Z]+)$");
  std::set<std::string> names;
  bool in_section = false, after_tp = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(".SH ", 0) == 0) in_section = line == ".SH FILES";
    std::smatch m;
    if (in_section && after_tp && std::regex_match(line, m, tag)) names.insert(m[1]);
    after_tp = line == ".TP";
  }
  return names;
}

TEST(BoardFiles, TheManualTellsEveryBoardFileAndNoOther) {
  std::set<std::string> all;
  for (const BoardFileInfo& f : BoardFiles()) all.insert(f.name);
  EXPECT_EQ(ManualBoardFiles(), all);
}

TEST(BoardFiles, EachBackupBelongsToTheLiveFileOfItsCycle) {
  for (ReplacePair cycle :
       {kConsoleUserCycle, kConsoleRegisterCycle, kEventUserCycle, kEventRegisterCycle}) {
    const BoardFileInfo* backup = FindBoardFile(cycle.backup);
    ASSERT_NE(backup, nullptr) << cycle.backup;
    EXPECT_EQ(std::string(backup->live), cycle.live) << cycle.backup;
    EXPECT_EQ(backup->kind, BoardFileKind::kWork) << cycle.backup;
  }
  EXPECT_EQ(FindBoardFile("twusers.dat"), FindBoardFile(kUserFile));
  EXPECT_EQ(FindBoardFile("TWUSERS.BAK"), nullptr);
}

}  // namespace
}  // namespace tw
