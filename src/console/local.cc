// The sysop console: user 1 on screen, then single-key commands until the
// sysop confirms the exit.
#include "console/local.h"

#include "console/commands.h"
#include "console/panels.h"
#include "data/nodes.h"
#include "data/number.h"
#include "frame/startup.h"

namespace tw {
namespace {

// Runs the command of `key`; false for a key without one.
bool RunCommand(State& s, std::uint8_t key) {
  switch (key) {
    case 'F':
      FINDUSER(s);
      return true;
    case 'S':
      SUBSCRIBEUSER(s);
      return true;
    case 'C':
      CHANGESUB(s);
      return true;
    case 'K':
      KILLSUB(s);
      return true;
    case 'U':
      FINDUSERNUM(s);
      return true;
    default:
      return false;
  }
}

// The screen anew, the register read under the shared lock: never while
// another run has the register half-written.
void Redraw(State& s) {
  BoardLock lock(*s.fs, LockKind::kShared, WaitingTo(s, "show the user"));
  FullRedraw(s);
}

}  // namespace

void EXITROUTINE(State& s) {
  s.con.WriteLn();
  s.con.Write("  Exit to Dos? (Y/N)");
  for (;;) {
    s.SELECTION = UpCase(s.con.ReadKey());
    if (s.SELECTION == 'Y') EndProgram(0);
    if (s.SELECTION == 'N') return;
  }
}

void ConsoleMode(State& s) {
  // On the screen, where the sysop looks, not under it.
  SetKeepOutNotice([&s](const std::string& line) {
    s.con.WriteLn();
    s.con.Write("  " + line + ".");
  });
  {
    BoardLock lock(*s.fs, LockKind::kExclusive, WaitingTo(s, "copy the user file"));
    STARTUP(s);
  }
  LOCAL(s);
}

void LOCAL(State& s) {
  {
    BoardLock lock(*s.fs, LockKind::kShared, WaitingTo(s, "read the user file"));
    s.F.Reset();
    s.F.Read(s.TWUSERS);
    s.F.Close();
  }
  Redraw(s);
  for (;;) {
    // A key without a character comes as 0 and then its scan code, and
    // the scan code is taken like any key: Left arrow (75) is K.
    s.SELECTION = UpCase(s.con.ReadKey());
    if (s.SELECTION == 'X') {
      EXITROUTINE(s);
      WriteMenu(s);  // the menu window is still current
    } else if (RunCommand(s, s.SELECTION)) {
      Redraw(s);
    }
  }
}

}  // namespace tw
