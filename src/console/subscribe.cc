// Subscribe User and Change Subscription: one flow, two differences. Both
// ask for a level and years, rewrite every user record of the name, put
// one new entry in front of the register and show the user again.
#include <string>

#include "console/commands.h"
#include "data/change_log.h"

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

// Today's date into the stamp; its time half stays as it was.
void StampToday(State& s, USERS& u) {
  TODAY(s);
  s.STARTDATE = Unpack(u.SUBSCRIPTIONDATE);
  s.STARTDATE.YEAR = s.YEAR;
  s.STARTDATE.MONTH = s.MONTH;
  s.STARTDATE.DAY = s.DAY;
  u.SUBSCRIPTIONDATE = Pack(s.STARTDATE);
}

void RewriteUsers(State& s, Mode mode, ChangeLog& log, Loc loc) {
  BeginReplace(s.F, s.H, "TWUSERS.JVB", loc);
  while (!s.H.Eof()) {
    s.H.Read(s.TWUSERS);
    const USERS before = s.TWUSERS;
    bool match = SameName(s.TWUSERS.USERNAME, s.TWREGISTER.USERNAME);
    if (match) {
      if (mode == Mode::kSubscribe) StampToday(s, s.TWUSERS);
      s.TWUSERS.SECURITYLEVEL = s.TWREGISTER.NEWLEVEL;
    }
    log.Saw(before, s.TWUSERS, match);
    s.F.Write(s.TWUSERS);
  }
  EndReplace(s.F, s.H, loc);
}

// The new entry first; then the old ones, a change dropping the user's.
void RewriteRegister(State& s, Mode mode, Loc loc) {
  BeginReplace(s.G, s.I, "TWRUNOUT.JVB", loc);
  s.G.Write(s.TWREGISTER);
  s.USERNAME.assign(s.TWREGISTER.USERNAME);
  while (!s.I.Eof()) {
    s.I.Read(s.TWREGISTER);
    if (mode == Mode::kSubscribe || !SameName(s.TWREGISTER.USERNAME, s.USERNAME)) {
      s.G.Write(s.TWREGISTER);
    }
  }
  EndReplace(s.G, s.I, loc);
}

void Subscribe(State& s, Mode mode) {
  if (mode == Mode::kChange) s.USERNAME.assign(s.TWUSERS.USERNAME);
  AskEntry(s);
  BoardLock lock(*s.fs, LockKind::kExclusive,
                 WaitingTo(s, mode == Mode::kSubscribe ? "subscribe" : "change the subscription"));
  // The user file is rewritten first: a register that cannot be rewritten
  // after it would leave a level with no entry to end it.
  RequireReplaceable(*s.fs, "TWUSERS.DAT", "TWUSERS.JVB");
  RequireReplaceable(*s.fs, "REGISTER.DAT", "TWRUNOUT.JVB");
  RequireAppendable(*s.fs, kChangeLogName);
  ChangeLog log(*s.clock, mode == Mode::kSubscribe ? "subscribe" : "change",
                s.TWREGISTER.SUBSCRIPTION);
  // Each command's rewrites stop at places of their own.
  if (mode == Mode::kSubscribe) {
    RewriteUsers(s, mode, log, Loc::current());
    RewriteRegister(s, mode, Loc::current());
  } else {
    RewriteUsers(s, mode, log, Loc::current());
    RewriteRegister(s, mode, Loc::current());
  }
  log.Append(*s.fs);  // both files are on disk
  // The first record of the name; it is there, as every record was
  // written back (a file changed meanwhile ends in runtime error 100).
  s.F.Reset();
  do {
    s.F.Read(s.TWUSERS);
  } while (!SameName(s.TWUSERS.USERNAME, s.USERNAME));
  s.F.Close();
}

}  // namespace

void SUBSCRIBEUSER(State& s) { Subscribe(s, Mode::kSubscribe); }

void CHANGESUB(State& s) { Subscribe(s, Mode::kChange); }

}  // namespace tw
