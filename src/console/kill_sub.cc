// Kill Subscription: the register loses the user's entries first, then
// every user record of the name gets start date 0 and the level typed.
#include "console/commands.h"
#include "data/change_log.h"

namespace tw {
namespace {

void DropEntries(State& s) {
  BeginReplace(s.G, s.I, "TWRUNOUT.JVB");
  while (!s.I.Eof()) {
    s.I.Read(s.TWREGISTER);
    if (!SameName(s.TWREGISTER.USERNAME, s.TWUSERS.USERNAME)) s.G.Write(s.TWREGISTER);
  }
  EndReplace(s.G, s.I);
}

void ClearUsers(State& s, ChangeLog& log) {
  BeginReplace(s.F, s.H, "TWUSERS.JVB");
  while (!s.H.Eof()) {
    s.H.Read(s.TWUSERS);
    const USERS before = s.TWUSERS;
    bool match = SameName(s.TWUSERS.USERNAME, s.USERNAME);
    if (match) {
      s.TWUSERS.SUBSCRIPTIONDATE = 0;
      s.TWUSERS.SECURITYLEVEL = s.NEWSECLEVELI;
    }
    log.Saw(before, s.TWUSERS, match);
    s.F.Write(s.TWUSERS);
  }
  EndReplace(s.F, s.H);
}

}  // namespace

void KILLSUB(State& s) {
  s.con.WriteLn();
  s.con.Write("  New Security level:  ");
  s.NEWSECLEVELI = static_cast<std::int16_t>(s.con.ReadNumber());
  BoardLock lock(*s.fs, LockKind::kExclusive, WaitingTo(s, "kill the subscription"));
  // Entries dropped with the user file left as it was would keep a paid
  // level that no run ever ends.
  RequireReplaceable(*s.fs, "REGISTER.DAT", "TWRUNOUT.JVB");
  RequireReplaceable(*s.fs, "TWUSERS.DAT", "TWUSERS.JVB");
  RequireAppendable(*s.fs, kChangeLogName);
  DropEntries(s);
  s.USERNAME.assign(s.TWUSERS.USERNAME);
  ChangeLog log(*s.clock, "kill");
  ClearUsers(s, log);
  log.Append(*s.fs);  // the register went first: both are on disk
  // The first record of the name, which the rewrite has just written.
  s.F.Reset();
  do {
    s.F.Read(s.TWUSERS);
  } while (!SameName(s.TWUSERS.USERNAME, s.USERNAME));
  s.F.Close();
}

}  // namespace tw
