// The text screen as a grid of cells. It knows nothing of the terminal:
// the console services change it, a terminal backend draws it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace tw {

// Attribute byte: foreground in bits 0-3, background in bits 4-6, blink in 7.
struct Cell {
  std::uint8_t ch = ' ';  // a code page 437 character
  std::uint8_t attr = 0x07;
};

class Screen {
 public:
  static constexpr int kWidth = 80;
  static constexpr int kHeight = 25;

  // 1-based screen coordinates; callers keep them on the screen.
  Cell& at(int x, int y) { return cells_[(y - 1) * kWidth + (x - 1)]; }
  const Cell& at(int x, int y) const { return cells_[(y - 1) * kWidth + (x - 1)]; }

  // The characters of row y, 80 CP437 bytes.
  std::string Row(int y) const;
  // The characters of row y from column x1 to x2, inclusive.
  std::string Text(int y, int x1, int x2) const;

 private:
  std::array<Cell, kWidth * kHeight> cells_{};
};

}  // namespace tw
