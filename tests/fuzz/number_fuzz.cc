// The number syntax against a reference written the plain way: strip the
// sign, check every character, drop leading zeros and judge the size by
// the digit count before computing anything.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "data/number.h"

namespace {

bool IsDec(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDec(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int HexValue(char c) { return IsDec(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

std::optional<std::int32_t> Reference(std::string_view t) {
  bool negative = false;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    negative = t[0] == '-';
    t.remove_prefix(1);
  }
  bool hex = !t.empty() && t[0] == '$';
  if (hex) t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  for (char c : t) {
    if (!(hex ? IsHex(c) : IsDec(c))) return std::nullopt;
  }
  while (t.size() > 1 && t[0] == '0') t.remove_prefix(1);
  if (t.size() > (hex ? 8u : 10u)) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : t) value = value * (hex ? 16 : 10) + static_cast<unsigned>(HexValue(c));
  if (!hex && value > 2147483647u) return std::nullopt;
  std::uint32_t bits = static_cast<std::uint32_t>(value);
  if (negative) bits = ~bits + 1u;
  return static_cast<std::int32_t>(bits);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (tw::ParseNumber(text) != Reference(text)) __builtin_trap();
  return 0;
}
