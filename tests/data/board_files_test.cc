// The table of board files is the one the README shows and the one the
// replace cycles use: a name added or renamed in one place shows up here.
#include "data/board_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <string>

namespace tw {
namespace {

// The first column of the README's table of work files.
std::set<std::string> ReadmeWorkFiles() {
  std::ifstream in(std::string(TW_SOURCE_DIR) + "/README.md");
  const std::regex row("^\\| `([A-Z]+\\.[A-Z]+)` +\\|");
  std::set<std::string> names;
  bool in_section = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("#", 0) == 0) in_section = line == "### Work files";
    std::smatch m;
    if (in_section && std::regex_search(line, m, row)) names.insert(m[1]);
  }
  return names;
}

TEST(BoardFiles, TheReadmeListsEveryWorkFileAndNoOther) {
  std::set<std::string> work;
  for (const BoardFileInfo& f : BoardFiles()) {
    if (f.kind == BoardFileKind::kWork) work.insert(f.name);
  }
  EXPECT_EQ(ReadmeWorkFiles(), work);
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
