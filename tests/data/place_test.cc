#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "data/runtime_error.h"

namespace tw {
namespace {

// A place is the source file's checksum and the line: two source files
// must never share a checksum, or two places could print the same value.
TEST(Place, EverySourceFileHasItsOwnSegment) {
  std::map<std::uint16_t, std::string> seen;
  int files = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(TW_SOURCE_DIR "/src")) {
    if (e.path().extension() != ".cc" && e.path().extension() != ".h") continue;
    std::string name = e.path().filename().string();
    auto [it, fresh] = seen.emplace(PlaceSegment(name.c_str()), name);
    EXPECT_TRUE(fresh || it->second == name) << name << " and " << it->second;
    ++files;
  }
  EXPECT_GT(files, 10);
}

TEST(Place, SameLineSamePlaceOtherLineOtherPlace) {
  auto here = [](std::source_location loc = std::source_location::current()) {
    return Place::Here(loc);
  };
  Place a = here(), b = here();
  Place c = here();
  EXPECT_EQ(a.segment, c.segment);
  EXPECT_EQ(a.offset, b.offset);
  EXPECT_NE(a.offset, c.offset);
  EXPECT_EQ(PlaceSegment("/x/y/console.cc"), PlaceSegment("console.cc"));
}

}  // namespace
}  // namespace tw
