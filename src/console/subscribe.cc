// Subscribe User and Change Subscription: one flow, two differences. Both
// ask for a level and years, rewrite every user record of the name, put
// one new entry in front of the register and show the user again.
#include <string>

#include "console/changes.h"
#include "console/commands.h"
#include "data/board_files.h"
#include "frame/nodes.h"

namespace tw {
namespace {

constexpr std::uint16_t kMaxYears = 100;

enum class Mode { kSubscribe, kChange };

// The new entry in TWREGISTER: the level typed, then the years, asked
// again while above 100 (a negative number is read as 65535 and down).
void AskEntry(State& s) {
  Console& con = s.con;
  con.GotoXY(1, 10);
  con.Write("  Enter New Security Level:                ");
  con.GotoXY(30, 10);
  std::int16_t level = static_cast<std::int16_t>(con.ReadNumber());
  s.TWREGISTER = REGISTRATION{};
  s.TWREGISTER.NEWLEVEL = level;
  s.TWREGISTER.USERNAME.assign(s.TWUSERS.USERNAME);
  s.TWREGISTER.NOTIFIED = 0;
  do {
    con.GotoXY(1, 10);
    con.Write(std::string(44, ' '));
    con.GotoXY(1, 10);
    con.Write("  Enter subscription (0-100) in years:  ");
    s.TWREGISTER.SUBSCRIPTION = con.ReadNumber();
  } while (s.TWREGISTER.SUBSCRIPTION > kMaxYears);
}

void Subscribe(State& s, Mode mode) {
  if (mode == Mode::kChange) s.USERNAME.assign(s.TWUSERS.USERNAME);
  AskEntry(s);
  BoardLock lock(*s.fs, LockKind::kExclusive,
                 WaitingTo(s, mode == Mode::kSubscribe ? "subscribe" : "change the subscription"));
  // The user file is rewritten first: a register that cannot be rewritten
  // after it would leave a level with no entry to end it.
  RequireNoInterruptedChange(*s.fs);
  RequireReplaceable(*s.fs, kConsoleUserCycle);
  RequireReplaceable(*s.fs, kConsoleRegisterCycle);
  RequireAppendable(*s.fs, kChangeLogName);
  WaitForNodes(s, mode == Mode::kSubscribe ? "subscribe" : "change the subscription");
  s.USERNAME.assign(s.TWREGISTER.USERNAME);
  // Each command's steps stop at places of their own.
  if (mode == Mode::kSubscribe) {
    const Intent intent = ConsoleIntent(s, IntentKind::kSubscribe, s.TWREGISTER.USERNAME.str(),
                                        s.TWREGISTER.NEWLEVEL, s.TWREGISTER.SUBSCRIPTION);
    RecordIntent(*s.fs, intent);
    ChangeUsers(s, intent);
    ChangeRegister(s, intent);
  } else {
    const Intent intent = ConsoleIntent(s, IntentKind::kChange, s.TWREGISTER.USERNAME.str(),
                                        s.TWREGISTER.NEWLEVEL, s.TWREGISTER.SUBSCRIPTION);
    RecordIntent(*s.fs, intent);
    ChangeUsers(s, intent);
    ChangeRegister(s, intent);
  }
  ClearIntent(*s.fs);
  ReadFirstOfName(s);
}

}  // namespace

void SUBSCRIBEUSER(State& s) { Subscribe(s, Mode::kSubscribe); }

void CHANGESUB(State& s) { Subscribe(s, Mode::kChange); }

}  // namespace tw
