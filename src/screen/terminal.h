// The terminal behind one small interface: it draws a Screen and decodes
// keys. The ncursesw backend serves the sysop; tests use a headless one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "screen/screen.h"

namespace tw {

struct Key {
  enum Kind {
    kNone,      // nothing arrived before the timeout
    kChar,      // a key with a character: `code` is its CP437 byte
    kExtended,  // a key without a character: `code` is its PC scan code
    kBreak,     // the break key (Ctrl-C)
    kResize,    // the terminal changed size: the screen must be drawn anew
  };
  Kind kind = kNone;
  std::uint8_t code = 0;
};

class Terminal {
 public:
  virtual ~Terminal() = default;
  // Shows the screen with the cursor at (cursor_x, cursor_y), 1-based.
  // `full` forces every cell to be sent again (after a resize).
  virtual void Draw(const Screen& screen, int cursor_x, int cursor_y, bool full) = 0;
  // Waits up to timeout_ms (0 polls, -1 waits for ever) for one key.
  virtual Key ReadKey(int timeout_ms) = 0;
  virtual void Beep() = 0;
  // Gives the terminal back in the modes it had; safe to call twice.
  virtual void Restore() = 0;
};

// The sysop's terminal through ncursesw, on /dev/tty so that redirected
// standard input or output does not matter. Returns nullptr and sets
// *error to a one-line reason when there is no usable terminal (none, or
// smaller than 80 columns by 24 rows).
std::unique_ptr<Terminal> OpenNcursesTerminal(std::string* error);

}  // namespace tw
