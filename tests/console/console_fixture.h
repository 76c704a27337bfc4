// Running the sysop console, or one of its commands, on a Harness.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "console/commands.h"
#include "console/local.h"
#include "frame/startup.h"
#include "support/fixtures.h"
#include "support/program_end.h"

namespace tw {

// The code RunConsole reports when the script ran out while the program
// waited for a key.
inline constexpr int kWaiting = -2;

inline constexpr std::uint8_t kWhiteOnBlue = 0x1F, kYellowOnBlue = 0x1E, kMagentaOnBlue = 0x15;
inline constexpr std::uint8_t kLeft = 75, kUp = 72, kDelete = 83, kF9 = 67;

// Runs `f` until the program ends or waits for a key the script lacks.
template <typename F>
ProgramEnd RunUntilWaiting(F&& f) {
  return RunToEnd([&] {
    try {
      f();
    } catch (const OutOfKeys&) {
      throw ProgramEnd{kWaiting, ""};
    }
  });
}

// LOCAL as start-up calls it, with the keys scripted in h.term.
inline ProgramEnd RunConsole(Harness& h) {
  h.BindHandles();
  return RunUntilWaiting([&] { LOCAL(*h.state); });
}

// The state a command finds: the menu window current, white on blue, the
// cursor behind the menu prompt and `user` on screen.
inline void MenuReady(Harness& h, const USERS& user) {
  h.BindHandles();
  Console& con = *h.con;
  con.Window(2, 13, 79, 23);
  con.TextBackground(1);
  con.TextColor(15);
  con.GotoXY(36, 10);
  h.state->TWUSERS = user;
}

// The program ended with the runtime error stop `code` and its line.
inline void ExpectRuntimeError(const ProgramEnd& end, int code) {
  EXPECT_EQ(end.code, code);
  const std::string prefix = RuntimeErrorLine(code, Place{}).substr(0, 21);  // up to "at "
  EXPECT_EQ(end.message.rfind(prefix, 0), 0u) << end.message;
}

// The sysop's line for each failure of the commands' failure tables.
inline std::string DiagnosticOf(const std::string& what) {
  static const std::map<std::string, std::string> kLines = {
      {"level not a number", "is not a number"},
      {"years not a number", "\"1.5\" is not a number"},
      {"register missing",
       "cannot rename REGISTER.DAT to TWRUNOUT.JVB: REGISTER.DAT does not exist"},
      {"user file gone", "cannot rename TWUSERS.DAT to TWUSERS.JVB: TWUSERS.DAT does not exist"},
      {"leftover TWRUNOUT.JVB",
       "cannot rename REGISTER.DAT to TWRUNOUT.JVB: TWRUNOUT.JVB exists; it is a backup left by "
       "an interrupted change: run twrgstr --check to see the plan and twrgstr --recover to carry "
       "it "
       "out (man twrgstr, RECOVERY)"},
      {"leftover TWUSERS.JVB", "cannot rename TWUSERS.DAT to TWUSERS.JVB: TWUSERS.JVB exists; it"},
      {"leftover twusers.jvb", "cannot rename TWUSERS.DAT to twusers.jvb: twusers.jvb exists; it"},
  };
  return kLines.at(what);
}

inline std::string ScreenText(const Harness& h, int y, int x1, int x2) {
  return h.con->screen().Text(y, x1, x2);
}

// A panel or menu line as written: the window's part of row y, trailing
// blanks dropped.
inline std::string Line(const Harness& h, int y, int x1, int x2) {
  std::string s = ScreenText(h, y, x1, x2);
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}
inline std::string LeftLine(const Harness& h, int y) { return Line(h, y, 2, 39); }
inline std::string RightLine(const Harness& h, int y) { return Line(h, y, 40, 79); }
inline std::string MenuLine(const Harness& h, int y) { return Line(h, y, 2, 79); }

inline std::uint8_t AttrAt(const Harness& h, int x, int y) { return h.con->screen().at(x, y).attr; }

// Every file of the board with its bytes.
inline std::map<std::string, Bytes> Files(const MemFileSystem& fs) {
  std::map<std::string, Bytes> files;
  for (const std::string& name : fs.Names()) files[name] = *fs.Get(name);
  return files;
}

inline void ExpectNoFileOpen(const Harness& h) {
  const State& s = *h.state;
  EXPECT_FALSE(s.F.is_open() || s.G.is_open() || s.H.is_open() || s.I.is_open() || s.J.is_open());
}

}  // namespace tw
