// A terminal for tests: it takes scripted keys and counts what was drawn.
// The screen's cells are the Console's own; tests read them there.
#pragma once

#include <deque>
#include <string_view>

#include "screen/terminal.h"

namespace tw {

// Thrown when the program waits for a key that the script does not have.
struct OutOfKeys {};

class HeadlessTerminal final : public Terminal {
 public:
  // Each byte a key with that character.
  void Type(std::string_view keys);
  // A key without a character, by its scan code.
  void Press(std::uint8_t scan);
  void PressBreak();
  void PressResize();
  // n waits that pass with no key, as a timeout would.
  void Idle(int n);
  bool keys_left() const { return !keys_.empty(); }

  int draws() const { return draws_; }
  int full_draws() const { return full_draws_; }
  bool restored() const { return restored_; }
  int beeps() const { return beeps_; }

  void Draw(const Screen& screen, int cursor_x, int cursor_y, bool full) override;
  Key ReadKey(int timeout_ms) override;
  void Beep() override { ++beeps_; }
  void Restore() override { restored_ = true; }

 private:
  std::deque<Key> keys_;
  int draws_ = 0;
  int full_draws_ = 0;
  int beeps_ = 0;
  bool restored_ = false;
};

}  // namespace tw
