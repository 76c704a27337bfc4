/*
 * Copies the characters of a row out as raw CP437 bytes, dropping their attributes.
 */
#include "screen/screen.h"

namespace tw {

std::string Screen::Row(int y) const { return Text(y, 1, kWidth); }

std::string Screen::Text(int y, int x1, int x2) const {
  std::string s;
  for (int x = x1; x <= x2; ++x) s.push_back(static_cast<char>(at(x, y).ch));
  return s;
}

}  // namespace tw
