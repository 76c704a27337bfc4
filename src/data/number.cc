/*
 * Reads decimal or "$" hexadecimal text into a signed 32-bit number, refusing what does not fit,
 * and cuts that to 16 bits for the level.
 */
#include "data/number.h"

namespace tw {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::uint8_t UpCase(std::uint8_t c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

std::optional<std::int32_t> ParseNumber(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  bool hex = i < text.size() && text[i] == '$';
  if (hex) ++i;
  if (i == text.size()) return std::nullopt;
  const std::uint64_t limit = hex ? 0xFFFFFFFFull : 0x7FFFFFFFull;
  std::uint64_t value = 0;
  for (; i < text.size(); ++i) {
    int d = hex ? HexDigit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (d < 0) return std::nullopt;
    value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(d);
    // Checked at each digit, so value stays far below 64-bit overflow however long the text is.
    if (value > limit) return std::nullopt;
  }
  // A hexadecimal value is a 32-bit pattern: $FFFFFFFF is -1.
  auto bits = static_cast<std::uint32_t>(value);
  // Unsigned negation wraps where a signed one could overflow: "-$80000000" gives -2147483648.
  if (negative) bits = 0u - bits;
  return static_cast<std::int32_t>(bits);
}

std::int16_t LevelArgument(std::string_view text) {
  std::optional<std::int32_t> v = ParseNumber(text);
  // The text "40000" keeps its low 16 bits and becomes -25536.
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(v.value_or(0)));
}

}  // namespace tw
