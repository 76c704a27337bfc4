// The house reads top to bottom: every file of src/ includes headers of its
// own room and of the floors below it only, never of a room above it nor
// of another room on its own floor.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>

namespace tw {
namespace {

// The rooms of src/, from the bottom floor up.
const std::map<std::string, int> kFloors = {
    {"data", 0},     // records, record files, file systems, the replace cycle, guards
    {"screen", 1},   // the screen grid, the console services, the terminal
    {"frame", 2},    // start-up, the State both modes share, what every option shares
    {"console", 3},  // the sysop's console mode
    {"event", 3},    // the unattended expiry run
    {"repair", 4},   // the options that change the board: recover, undo
    {"sysop", 5},    // the options that only read: report, preview, check, log
    {"entry", 6},    // main and the table of modes and options
};

TEST(Rooms, NoFileIncludesARoomAboveItOrBesideIt) {
  namespace fs = std::filesystem;
  const fs::path src = fs::path(TW_SOURCE_DIR) / "src";
  const std::regex include("^#include \"([a-z]+)/[^\"]+\"");
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    const std::string room = fs::relative(entry.path(), src).begin()->string();
    ASSERT_TRUE(kFloors.count(room)) << "a room not in the order: " << room;
    std::ifstream in(entry.path());
    ++files;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      std::smatch m;
      if (!std::regex_search(line, m, include)) continue;
      const std::string to = m[1];
      ASSERT_TRUE(kFloors.count(to)) << entry.path() << ":" << number << " " << line;
      const bool below = kFloors.at(to) < kFloors.at(room);
      EXPECT_TRUE(to == room || below)
          << fs::relative(entry.path(), src).string() << ":" << number << " includes " << to
          << "/, which is not below " << room << "/";
    }
  }
  EXPECT_GT(files, 50);
}

}  // namespace
}  // namespace tw
