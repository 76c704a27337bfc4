#include "data/names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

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

// Two names whose hashes begin alike, found among many: the index must
// tell them apart by their bytes and keep each name's places together,
// in the order they were added.
TEST(NameIndex, TellsApartNamesWhoseHashesMeet) {
  std::vector<std::pair<std::uint64_t, std::string>> hashed;
  for (int i = 0; i < 300000; ++i) {
    std::string name = "User " + std::to_string(i);
    hashed.emplace_back(NameHash(name) >> 32, name);
  }
  std::sort(hashed.begin(), hashed.end());
  std::string a, b;
  for (std::size_t i = 1; i < hashed.size() && a.empty(); ++i) {
    if (hashed[i].first == hashed[i - 1].first) a = hashed[i - 1].second, b = hashed[i].second;
  }
  ASSERT_FALSE(a.empty()) << "300,000 names give a meeting of 32-bit hashes";

  PackedNames names;
  for (const std::string& n : {b, std::string("Ann"), a, b, a, std::string("Cy")}) {
    names.push_back(n);
  }
  NameIndex index;
  index.Build(names);
  auto places = [&](const std::string& name) {
    std::vector<std::uint32_t> out;
    index.ForEachFrom(names, index.Find(names, name), [&](std::uint32_t p) { out.push_back(p); });
    return out;
  };
  EXPECT_EQ(places(a), (std::vector<std::uint32_t>{2, 4}));
  EXPECT_EQ(places(b), (std::vector<std::uint32_t>{0, 3}));
  EXPECT_EQ(places("Cy"), (std::vector<std::uint32_t>{5}));
  EXPECT_EQ(index.Find(names, "Bob"), NameIndex::kNone);
  EXPECT_EQ(Names({b, a, a}).First(a), 1u);
}

}  // namespace
}  // namespace tw
