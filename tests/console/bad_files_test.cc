// Files the console did not write: a record cut short at the end of a file
// a command copies, and a register of junk bytes.
#include <random>

#include "console/console_fixture.h"

namespace tw {
namespace {

std::vector<USERS> BoardUsers() {
  return {MakeUser("John Smith", 50, Stamp(2026, 1, 15)), MakeUser("Ann Lee"),
          MakeUser("John Smith", 20)};
}

Bytes Torn(Bytes b) {
  b.insert(b.end(), {0x0A, 'J', 'o', 'h', 'n'});  // the start of one more record
  return b;
}

// The host may append to its file while the console is open: the torn
// record is met in the middle of a replace cycle. The cycle stops with 100
// and the backup holds the file exactly as it was, torn record included.
// A torn register is met earlier, when the command takes its fingerprint
// for the intent: it stops with 100 before any change.
TEST(TornRecord, StopsTheCopyWith100AndTheBackupKeepsTheFile) {
  const Bytes users = UserBytes(BoardUsers());
  const Bytes reg = RegisterBytes({MakeEntry("Ann Lee", 1), MakeEntry("John Smith", 2)});
  struct Case {
    const char* what;
    void (*command)(State&);
    const char* keys;
    bool torn_users;  // else the register
    const char* backup;
  } cases[] = {
      {"subscribe, user file", SUBSCRIBEUSER, "60\r1\r", true, "TWUSERS.JVB"},
      {"subscribe, register", SUBSCRIBEUSER, "60\r1\r", false, nullptr},
      {"change, register", CHANGESUB, "60\r1\r", false, nullptr},
      {"kill, register", KILLSUB, "10\r", false, nullptr},
      {"kill, user file", KILLSUB, "10\r", true, "TWUSERS.JVB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    const Bytes torn = Torn(c.torn_users ? users : reg);
    h.fs.Put("TWUSERS.DAT", c.torn_users ? torn : users);
    h.fs.Put("REGISTER.DAT", c.torn_users ? reg : torn);
    MenuReady(h, BoardUsers()[0]);
    h.term.Type(c.keys);
    ProgramEnd end = RunUntilWaiting([&] { c.command(*h.state); });
    EXPECT_EQ(end.code, 100);
    EXPECT_EQ(end.message.rfind("Runtime error 100 at ", 0), 0u) << end.message;
    if (!c.backup) {
      EXPECT_EQ(h.fs.Get("REGISTER.DAT"), torn);
      EXPECT_EQ(h.fs.Get("TWUSERS.DAT"), users);
      EXPECT_EQ(h.fs.Names(), (std::vector<std::string>{"REGISTER.DAT", "TWUSERS.DAT"}));
      continue;
    }
    EXPECT_EQ(h.fs.Get(c.backup), torn);
    // The live file holds the whole records copied before the torn one.
    EXPECT_EQ(h.fs.Get("TWUSERS.DAT")->size() % kUserRecordSize, 0u);
    // Subscribe rewrites the user file first (Kill the register).
    if (c.command == SUBSCRIBEUSER) {
      EXPECT_EQ(h.fs.Get("REGISTER.DAT"), reg);
    }
  }
}

// Junk names match no user: the junk passes every rewrite byte for byte
// and the commands act on the real entries alone.
TEST(JunkRegister, MatchesNothingAndPassesThroughUnchanged) {
  std::mt19937 random(20261222);
  Bytes junk(50 * kRegisterRecordSize);
  for (std::uint8_t& b : junk) b = static_cast<std::uint8_t>(random());
  Harness h;
  h.SetUsers(BoardUsers());
  h.fs.Put("REGISTER.DAT", junk);
  h.term.Type("S60\r1\r");
  ASSERT_EQ(RunConsole(h).code, kWaiting);
  Bytes expected = RegisterBytes({MakeEntry("John Smith", 1, 60)});
  expected.insert(expected.end(), junk.begin(), junk.end());
  EXPECT_EQ(*h.fs.Get("REGISTER.DAT"), expected);
  EXPECT_EQ(RightLine(h, 11), "  Subscription ends :  12/22/2027");

  Harness k;
  k.SetUsers(BoardUsers());
  k.fs.Put("REGISTER.DAT", expected);
  k.term.Type("K10\r");
  ASSERT_EQ(RunConsole(k).code, kWaiting);
  EXPECT_EQ(*k.fs.Get("REGISTER.DAT"), junk);
  std::vector<USERS> killed = BoardUsers();
  for (USERS& u : killed) {
    if (u.USERNAME.str() == "John Smith") u.SECURITYLEVEL = 10, u.SUBSCRIPTIONDATE = 0;
  }
  EXPECT_EQ(*k.fs.Get("TWUSERS.DAT"), UserBytes(killed));
  EXPECT_EQ(k.fs.Names(), (std::vector<std::string>{"REGISTER.DAT", "TWRGSTR.LOG", "TWUSERS.DAT"}));

  // The first screen of a user the junk does not name shows no end.
  Harness a;
  a.SetUsers(BoardUsers());
  a.fs.Put("REGISTER.DAT", junk);
  a.term.Type("U2\r");
  ASSERT_EQ(RunConsole(a).code, kWaiting);
  EXPECT_EQ(LeftLine(a, 2), "  User         :  Ann Lee");
  EXPECT_EQ(RightLine(a, 11), "  Subscription ends :  N/A");
}

}  // namespace
}  // namespace tw
