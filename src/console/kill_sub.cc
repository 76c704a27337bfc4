// Kill Subscription: the register loses the user's entries first, then
// every user record of the name gets start date 0 and the level typed.
#include "console/changes.h"
#include "console/commands.h"
#include "data/board_files.h"
#include "frame/nodes.h"

namespace tw {

void KILLSUB(State& s) {
  s.con.WriteLn();
  s.con.Write("  New Security level:  ");
  s.NEWSECLEVELI = static_cast<std::int16_t>(s.con.ReadNumber());
  BoardLock lock(*s.fs, LockKind::kExclusive, WaitingTo(s, "kill the subscription"));
  // Entries dropped with the user file left as it was would keep a paid
  // level that no run ever ends.
  RequireNoInterruptedChange(*s.fs);
  RequireReplaceable(*s.fs, kConsoleRegisterCycle);
  RequireReplaceable(*s.fs, kConsoleUserCycle);
  RequireAppendable(*s.fs, kChangeLogName);
  WaitForNodes(s, "kill the subscription");
  s.USERNAME.assign(s.TWUSERS.USERNAME);
  const Intent intent = ConsoleIntent(s, IntentKind::kKill, s.USERNAME.str(), s.NEWSECLEVELI, 0);
  RecordIntent(*s.fs, intent);
  // The register goes first; the kill stands once the user file is on
  // disk, and its lines are logged then.
  ChangeRegister(s, intent);
  ChangeUsers(s, intent);
  ClearIntent(*s.fs);
  ReadFirstOfName(s);
}

}  // namespace tw
