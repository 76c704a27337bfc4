// The console services: windows, cursor, colours, writing with wrap and
// scroll, keys, and the number input with its persistent line buffer.
// Every output changes the in-memory screen; the terminal is drawn only
// when the program waits for a key, so output to it stays small.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "screen/screen.h"
#include "screen/terminal.h"

namespace tw {

class Console {
 public:
  // With a terminal: the full screen. Without one (event mode): every line
  // written goes to `line_out` as plain UTF-8 text ending in "\n", and the
  // screen model is kept but never drawn. The lines are left in the
  // stream's buffer; they are flushed before every wait and at Close.
  explicit Console(Terminal* terminal, std::FILE* line_out = stdout);

  // 1-based screen coordinates; invalid rectangles are ignored.
  void Window(int x1, int y1, int x2, int y2);
  void ClrScr();
  // Window coordinates; a position outside the window is ignored.
  void GotoXY(int x, int y);
  int WhereX() const;  // window coordinates
  int WhereY() const;
  void TextColor(int n);
  void TextBackground(int n);

  // CP437 bytes; CR, LF, BS and BEL act, every other byte is a glyph.
  void Write(std::string_view s);
  // Every byte a glyph, the control bytes too: for text taken from a file
  // or the keyboard, which must never move the cursor or beep.
  void WriteGlyphs(std::string_view s);
  void WriteInt(long v);
  void WriteBool(bool b);  // TRUE or FALSE
  void WriteLn(std::string_view s = {});

  // One key, no echo; a key without a character gives 0, then its scan code.
  std::uint8_t ReadKey();
  // Reads one number and returns its low 16 bits. A token that is not a
  // number is runtime error 106 at the caller's place.
  std::uint16_t ReadNumber(std::source_location loc = std::source_location::current());

  // Waits about `ms` milliseconds with the screen shown; the break key and
  // a termination signal still end the program, other keys are kept for
  // the next read.
  void Wait(int ms);
  bool has_terminal() const { return terminal_ != nullptr; }

  // Draws what is pending and gives the terminal back; idempotent.
  void Close();
  // Line mode: writes out the lines `line_out` holds.
  void FlushLines();

  const Screen& screen() const { return screen_; }
  std::uint8_t attr() const { return attr_; }
  int cursor_x() const { return cx_; }  // screen coordinates
  int cursor_y() const { return cy_; }

 private:
  void Put(std::uint8_t c);
  void PutGlyph(std::uint8_t c);
  void LineFeed();
  void Scroll();
  // Acts on a break key or a termination signal that is waiting.
  void CheckBreak(bool poll_keys);
  [[noreturn]] void Break();
  void Present();
  Key NextKey();
  void ReadLine();

  Terminal* terminal_;
  std::FILE* line_out_;
  Screen screen_;
  int wx1_ = 1, wy1_ = 1, wx2_ = Screen::kWidth, wy2_ = Screen::kHeight;
  int cx_ = 1, cy_ = 1;
  std::uint8_t attr_ = 0x07;
  bool dirty_ = true;
  bool full_draw_ = true;
  bool closed_ = false;
  std::optional<std::uint8_t> pending_scan_;
  std::deque<Key> typeahead_;  // keys seen while polling for the break key
  std::string plain_line_;     // line mode: the line being written
  std::string utf8_line_;      // line mode: it as written out, reused
  std::string line_;           // read number: the current line, CR LF included
  std::size_t line_pos_ = 0;
  std::string previous_line_;
};

}  // namespace tw
