// The number syntax shared by the number input and the event's level
// argument, and the case rule of the menu keys and the name lookup.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tw {

// "a" to "z" become "A" to "Z"; every other byte is returned unchanged.
std::uint8_t UpCase(std::uint8_t c);

// The number syntax of the number input and of the event's level: an
// optional "+" or "-", then decimal digits up to 2^31 - 1, or "$" and
// hexadecimal digits (either case) that fit in 32 bits, read as a signed
// 32-bit pattern. Anything else (including the empty text) is nullopt.
std::optional<std::int32_t> ParseNumber(std::string_view text);

// The level argument: the number syntax of the number input, low 16 bits
// as a signed number; anything that is not a number gives 0.
std::int16_t LevelArgument(std::string_view text);

}  // namespace tw
