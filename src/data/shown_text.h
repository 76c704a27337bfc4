// Bytes from a file the host can write, made fit for a terminal: every
// printable UTF-8 character stands as it is, every other byte (a C0 or C1
// control, DEL, a byte of no valid sequence) becomes \xHH. What comes out
// can never move the cursor, retitle a window or clear a screen.
#pragma once

#include <string>
#include <string_view>

namespace tw {

std::string ShownText(std::string_view bytes);

// The length of the UTF-8 sequence of a printable character at the start
// of `s`, or 0 when ShownText escapes its first byte.
std::size_t PrintableUtf8(std::string_view s);

// Whether ShownText would change nothing.
bool IsShownAsIs(std::string_view bytes);

}  // namespace tw
