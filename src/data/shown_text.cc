/*
 * Turns arbitrary bytes into printable text: both loops advance by the length PrintableUtf8 finds
 * at the front, where 0 marks a byte to escape or refuse.
 */
#include "data/shown_text.h"

#include <cstdio>

namespace tw {
std::size_t PrintableUtf8(std::string_view s) {
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  if (s.empty()) return 0;
  unsigned char c = b(0);
  if (c >= 0x20 && c < 0x7F) return 1;
  std::size_t n = c >= 0xC2 && c <= 0xDF ? 2 : (c >= 0xE0 && c <= 0xEF ? 3 : 0);
  if (c >= 0xF0 && c <= 0xF4) n = 4;
  if (n == 0 || s.size() < n) return 0;
  // E2 82 AC gives 0x02, then 0x82, then 0x20AC.
  char32_t u = c & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
  for (std::size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    u = (u << 6) | (b(i) & 0x3F);
  }
  // E0 80 AF decodes to 0x2F, below 0x800, so it is refused as overlong; 0x80 to 0x9F are control
  // characters.
  bool shortest = (n == 2 && u >= 0x80) || (n == 3 && u >= 0x800) || (n == 4 && u >= 0x10000);
  if (!shortest || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF) || u < 0xA0) return 0;
  return n;
}

std::string ShownText(std::string_view line) {
  std::string out;
  while (!line.empty()) {
    std::size_t n = PrintableUtf8(line);
    if (n == 0) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(line[0]));
      out += buf;
      // Skips one byte only, so reading resumes right behind it: C3 41 becomes \xc3A.
      n = 1;
    } else {
      out.append(line.substr(0, n));
    }
    line.remove_prefix(n);
  }
  return out;
}

// True exactly when ShownText would return the bytes unchanged, so also for empty input.
bool IsShownAsIs(std::string_view bytes) {
  while (!bytes.empty()) {
    std::size_t n = PrintableUtf8(bytes);
    if (n == 0) return false;
    bytes.remove_prefix(n);
  }
  return true;
}

}  // namespace tw
