// The number syntax, the level argument built on it and the case rule.
#include "data/number.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

TEST(ParseNumber, Syntax) {
  struct {
    const char* text;
    std::optional<std::int32_t> value;
  } cases[] = {
      {"$10", 16},        {"-5", -5},          {"+7", 7},
      {"65546", 65546},   {"12x", {}},         {"", {}},
      {"-", {}},          {"$", {}},           {"$FFFFFFFF", -1},
      {"-$1", -1},        {"$fF", 255},        {"2147483647", 2147483647},
      {"2147483648", {}}, {"-2147483648", {}}, {" 1", {}},
      {"1 ", {}},         {"$100000000", {}},  {"0x10", {}},
      {"--1", {}},        {"000012", 12},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseNumber(c.text), c.value) << c.text;
}

TEST(UpCase, OnlyAsciiLetters) {
  EXPECT_EQ(UpCase('a'), 'A');
  EXPECT_EQ(UpCase('z'), 'Z');
  EXPECT_EQ(UpCase('{'), '{');
  EXPECT_EQ(UpCase(0x84), 0x84);
  EXPECT_EQ(UpCase('A'), 'A');
}

// Low 16 bits of the number as a signed level; no number is level 0.
TEST(LevelArgument, LowSixteenBitsOrZero) {
  struct {
    const char* text;
    std::int16_t level;
  } cases[] = {
      {"50", 50},        {"$10", 16},       {"-5", -5},        {"65546", 10},     {"$ffff", -1},
      {"$8000", -32768}, {"32768", -32768}, {"-32769", 32767}, {"$FFFFFFFF", -1}, {"12x", 0},
      {"", 0},           {"2147483648", 0}, {"$10000", 0},     {"+7", 7},
  };
  for (const auto& c : cases) EXPECT_EQ(LevelArgument(c.text), c.level) << c.text;
}

}  // namespace
}  // namespace tw
