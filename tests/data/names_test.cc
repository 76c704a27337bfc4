#include "data/names.h"

#include <gtest/gtest.h>

#include <string>

namespace tw {
namespace {

// Exact bytes, the first insert of a name, lookups between inserts, and
// enough names to fill several blocks.
TEST(Names, FindsEachNameByItsFirstInsert) {
  Names names{"Bob", "Ann", "Bob"};
  EXPECT_EQ(names.First("Bob"), 0u);
  EXPECT_EQ(names.First("Ann"), 1u);
  EXPECT_FALSE(names.count("ann")) << "case counts";
  EXPECT_FALSE(names.count("Bo"));
  EXPECT_FALSE(names.count(std::string("Ann\0", 4))) << "a NUL is a byte of the name";
  names.insert("Al");
  EXPECT_EQ(names.First("Al"), 3u) << "an insert after a lookup is found";
  EXPECT_TRUE(Names().empty());
  EXPECT_FALSE(Names().count(""));

  Names many;
  const int n = 150000;  // 30 bytes each: more than four blocks
  for (int i = 0; i < n; ++i) many.insert(std::string(24, 'x') + std::to_string(100000 + i));
  for (int i : {0, 1, 34952, 34953, 99999, n - 1}) {
    EXPECT_EQ(many.First(std::string(24, 'x') + std::to_string(100000 + i)), std::size_t(i)) << i;
  }
  EXPECT_FALSE(many.count(std::string(24, 'x') + std::to_string(100000 + n)));
}

}  // namespace
}  // namespace tw
