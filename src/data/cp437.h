// Code page 437 as Unicode: every byte has a glyph, the control bytes
// included, so no byte of a record ever reaches a terminal as a control.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tw {

char32_t Cp437ToUnicode(std::uint8_t c);
// The CP437 byte of a Unicode character, or -1 if it has none.
int UnicodeToCp437(char32_t u);
std::string Cp437ToUtf8(std::string_view bytes);
// The same, appended to `out`: a line a user, without a string of its own.
void AppendCp437AsUtf8(std::string_view bytes, std::string* out);

}  // namespace tw
