// Kill Subscription: the register loses the user's entries first, then
// every user record of the name gets start date 0 and the level typed.
#include "console/commands.h"
#include "data/change_log.h"
#include "data/replace.h"

namespace tw {
namespace {

void DropUsersEntries(State& s) {
  const tw::DropEntries edit({s.TWUSERS.USERNAME.str()});
  ReplaceThrough(s.G, s.I, kConsoleRegisterBackup, edit, s.TWREGISTER);
}

// Each user changed is logged once the new file is on disk; the register
// went first, so that is when the whole kill stands.
void ClearUsers(State& s, ChangeLog& log) {
  const PutBackUsers edit({s.USERNAME.str()}, s.NEWSECLEVELI);
  ReplaceHooks<USERS> hooks;
  hooks.saw = [&](const USERS& before, const USERS& after, EditAction action) {
    log.Saw(before, after, action == EditAction::kChange);
  };
  hooks.durable = [&] { log.Append(*s.fs); };
  ReplaceThrough(s.F, s.H, kUserBackup, edit, s.TWUSERS, hooks);
}

}  // namespace

void KILLSUB(State& s) {
  s.con.WriteLn();
  s.con.Write("  New Security level:  ");
  s.NEWSECLEVELI = static_cast<std::int16_t>(s.con.ReadNumber());
  BoardLock lock(*s.fs, LockKind::kExclusive, WaitingTo(s, "kill the subscription"));
  // Entries dropped with the user file left as it was would keep a paid
  // level that no run ever ends.
  RequireReplaceable(*s.fs, kRegisterFile, kConsoleRegisterBackup);
  RequireReplaceable(*s.fs, kUserFile, kUserBackup);
  RequireAppendable(*s.fs, kChangeLogName);
  DropUsersEntries(s);
  s.USERNAME.assign(s.TWUSERS.USERNAME);
  ChangeLog log("kill");
  ClearUsers(s, log);
  // The first record of the name, which the rewrite has just written.
  s.F.Reset();
  do {
    s.F.Read(s.TWUSERS);
  } while (!SameName(s.TWUSERS.USERNAME, s.USERNAME));
  s.F.Close();
}

}  // namespace tw
