// console_drive: runs the whole program in console mode in the current
// directory, as the sysop's start would, with the keys of its argument
// typed one after another and a terminal that draws nothing. For timing a
// console command on a large board as a whole process:
//   console_drive 'u32767\rs60 1\rxy'     (\r is Enter)
// Exits as the program does: 0 after the confirmed exit; out of keys is the
// break key, 255.
#include <cstdio>
#include <cstring>
#include <string>

#include "data/clock.h"
#include "data/file_system.h"
#include "data/runtime_error.h"
#include "entry/twrgstr.h"
#include "frame/startup.h"
#include "frame/state.h"
#include "screen/console.h"
#include "screen/terminal.h"

namespace {

class ScriptTerminal final : public tw::Terminal {
 public:
  explicit ScriptTerminal(std::string keys) : keys_(std::move(keys)) {}
  void Draw(const tw::Screen&, int, int, bool) override {}
  // A poll sees the keys still to come; a wait with none left is the
  // break key, so a script that falls short ends the run instead of
  // hanging.
  tw::Key ReadKey(int timeout_ms) override {
    if (next_ == keys_.size()) return timeout_ms == 0 ? tw::Key{} : tw::Key{tw::Key::kBreak, 0};
    return tw::Key{tw::Key::kChar, static_cast<std::uint8_t>(keys_[next_++])};
  }
  void Beep() override {}
  void Restore() override {}

 private:
  std::string keys_;
  std::size_t next_ = 0;
};

// "\r" in the argument is Enter.
std::string Keys(const char* arg) {
  std::string keys;
  for (const char* p = arg; *p; ++p) {
    if (p[0] == '\\' && p[1] == 'r') {
      keys.push_back('\r');
      ++p;
    } else {
      keys.push_back(*p);
    }
  }
  return keys;
}

tw::Console* g_console = nullptr;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || !std::strcmp(argv[1], "--help")) {
    std::fputs("usage: console_drive KEYS   (run in the board's directory; \\r is Enter)\n",
               argc == 2 ? stdout : stderr);
    return argc == 2 ? 0 : 2;
  }
  ScriptTerminal terminal(Keys(argv[1]));
  tw::Console console(&terminal, stdout);
  g_console = &console;
  tw::SetExitHook([] { g_console->Close(); });
  tw::State state(tw::PosixFileSystem(), tw::SystemClock(), &console, {});
  tw::TWRGSTR(state);
  tw::EndProgram(0);
}
