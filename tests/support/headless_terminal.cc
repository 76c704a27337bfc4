#include "support/headless_terminal.h"

namespace tw {

void HeadlessTerminal::Type(std::string_view keys) {
  for (char c : keys) keys_.push_back(Key{Key::kChar, static_cast<std::uint8_t>(c)});
}

void HeadlessTerminal::Press(std::uint8_t scan) { keys_.push_back(Key{Key::kExtended, scan}); }

void HeadlessTerminal::PressBreak() { keys_.push_back(Key{Key::kBreak, 0}); }

void HeadlessTerminal::PressResize() { keys_.push_back(Key{Key::kResize, 0}); }

void HeadlessTerminal::Idle(int n) {
  for (int i = 0; i < n; ++i) keys_.push_back(Key{});
}

void HeadlessTerminal::Draw(const Screen&, int, int, bool full) {
  ++draws_;
  if (full) ++full_draws_;
}

Key HeadlessTerminal::ReadKey(int timeout_ms) {
  // A poll (timeout 0) only sees keys that are already there; a real wait
  // on an exhausted script is the end of the test's story.
  if (keys_.empty()) {
    if (timeout_ms == 0) return Key{};
    throw OutOfKeys{};
  }
  // An idle wait passes only in a real wait, never in a poll.
  if (keys_.front().kind == Key::kNone && timeout_ms == 0) return Key{};
  Key k = keys_.front();
  keys_.pop_front();
  return k;
}

}  // namespace tw
