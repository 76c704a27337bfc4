#include "data/cp437.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace tw {
namespace {

TEST(Cp437Test, KnownGlyphs) {
  struct Case {
    std::uint8_t byte;
    char32_t glyph;
  };
  const Case cases[] = {
      {0x00, U' '},                          // NUL shows as a blank
      {0x01, U'\u263A'},                     // white smiling face
      {0x1B, U'\u2190'},                     // leftwards arrow, not ESC
      {0x41, U'A'},      {0x7F, U'\u2302'},  // house
      {0x9B, U'\u00A2'},                     // cent sign
      {0xC9, U'\u2554'},                     // double down and right
      {0xCD, U'\u2550'},                     // double horizontal
      {0xFF, U'\u00A0'},                     // no-break space
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cp437ToUnicode(c.byte), c.glyph) << "byte " << int{c.byte};
  }
}

// Every byte but NUL has a printable glyph of its own, so the mapping
// back from a typed character finds the byte it came from.
TEST(Cp437Test, EveryByteIsPrintableAndRoundTrips) {
  for (int b = 1; b < 256; ++b) {
    const char32_t u = Cp437ToUnicode(static_cast<std::uint8_t>(b));
    EXPECT_GE(u, U'\x20') << "byte " << b;
    EXPECT_FALSE(u >= 0x7F && u <= 0x9F) << "byte " << b << " maps to a control";
    EXPECT_EQ(UnicodeToCp437(u), b) << "byte " << b;
  }
  EXPECT_EQ(UnicodeToCp437(U' '), 0x20);
  EXPECT_EQ(UnicodeToCp437(U'\u20AC'), -1);  // the euro sign has no byte
}

TEST(Cp437Test, Utf8CarriesNoControls) {
  const std::string out = Cp437ToUtf8("\x1b[2J");
  EXPECT_EQ(out.find('\x1b'), std::string::npos);
  EXPECT_EQ(out, "\xE2\x86\x90[2J");  // U+2190 in UTF-8, then the ASCII as it was
}

}  // namespace
}  // namespace tw

namespace tw {
namespace {

// Every byte's glyph is printable: no C0 or C1 control and no DEL leaves
// Cp437ToUtf8, so a name can never steer a terminal.
TEST(Cp437, NoByteBecomesAControl) {
  for (int b = 0; b < 256; ++b) {
    char32_t u = Cp437ToUnicode(static_cast<std::uint8_t>(b));
    EXPECT_TRUE(u >= 0x20 && u != 0x7F && !(u >= 0x80 && u < 0xA0)) << b;
    std::string utf8 = Cp437ToUtf8(std::string(1, static_cast<char>(b)));
    for (unsigned char c : utf8) EXPECT_TRUE(c >= 0x20 && c != 0x7F) << b;
  }
}

}  // namespace
}  // namespace tw
