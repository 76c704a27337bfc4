#include "data/block_vector.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace tw {
namespace {

// Blocks of 4 so that a few elements cross several block boundaries: each
// keeps its value and its place, and what was handed out earlier never
// moves when the vector grows.
TEST(BlockVector, KeepsEveryElementAcrossBlocks) {
  for (std::uint32_t n : {0u, 1u, 3u, 4u, 5u, 8u, 9u, 17u}) {
    BlockVector<std::uint32_t, 4> v;
    const std::uint32_t* first = nullptr;
    for (std::uint32_t i = 0; i < n; ++i) {
      v.push_back(i * 7 + 1);
      if (i == 0) first = &v[0];
    }
    ASSERT_EQ(v.size(), n);
    EXPECT_EQ(v.empty(), n == 0);
    for (std::uint32_t i = 0; i < n; ++i) EXPECT_EQ(v[i], i * 7 + 1) << "n " << n << " i " << i;
    if (n > 0) {
      EXPECT_EQ(first, &v[0]) << "n " << n;
    }
    for (std::uint32_t i = 0; i < n; ++i) v[i] += 1;
    for (std::uint32_t i = 0; i < n; ++i) EXPECT_EQ(v[i], i * 7 + 2) << "n " << n << " i " << i;
  }
}

}  // namespace
}  // namespace tw
