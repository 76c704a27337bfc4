// Subscribe User and Change Subscription: prompts, the years rule, both
// files after the command, and what a failure leaves behind.
#include "console/console_fixture.h"

namespace tw {
namespace {

// The date fills the high half of the stamp and leaves the time half zero, so kToday | kTime below
// puts a time of day beside the same date.
const std::int32_t kToday = Stamp(2026, 12, 22);  // the harness clock
// Packed as 11 * 2048 + 17 * 32 + 32 / 2 = 23088, which is 0x5A30; the seconds are stored halved.
constexpr std::int32_t kTime = 0x5A30;            // 11:17:32

// Entries that stood in the register beforehand carry the notified mark 1, while a new entry
// starts with 0. A new entry is therefore told from an old one even when name, years and level
// agree.
REGISTRATION Old(const std::string& name, std::uint16_t years, std::int16_t level = 50) {
  return MakeEntry(name, years, level, 1);
}

// Mary Jones has two records that differ in level, start date and CALLINGFROM, so a test can see
// that both are changed and which of them is on screen. The first one also has a time of day in
// its stamp.
std::vector<USERS> BoardUsers() {
  USERS mary2 = MakeUser("Mary Jones", 20);
  mary2.CALLINGFROM.assign("second");
  return {MakeUser("John Smith", 50, Stamp(2026, 1, 15)), MakeUser("Ann Lee"),
          MakeUser("Mary Jones", 50, Stamp(2025, 12, 1) | kTime), mary2, MakeUser("Zed Zulu")};
}

// Mary's two entries stand on both sides of John's, so dropping hers must close a gap without
// disturbing the order. Ann Lee has no entry, and Old User has an entry but no user record.
std::vector<REGISTRATION> BoardRegister() {
  return {Old("Mary Jones", 1), Old("John Smith", 1), Old("Mary Jones", 3), Old("Old User", 2, 40)};
}

void Board(Harness& h) {
  h.SetUsers(BoardUsers());
  h.SetRegister(BoardRegister());
}

// The log is there because the command wrote its lines to it. A backup or other work file left
// behind would add a name and fail the comparison.
void ExpectOnlyLiveFiles(const Harness& h) {
  EXPECT_EQ(h.fs.Names(), (std::vector<std::string>{"REGISTER.DAT", "TWRGSTR.LOG", "TWUSERS.DAT"}));
}

// Runs whole commands through the menu and compares both files byte for byte with the expected
// records, so a change to a record or field that should have stayed as it was fails too.
TEST(Subscribe, FilesAndScreenAfterTheCommand) {
  using Users = std::vector<USERS>;
  using Register = std::vector<REGISTRATION>;
  // These repeat the entries of BoardRegister() and must be kept equal to them.
  const REGISTRATION mary1 = Old("Mary Jones", 1), john1 = Old("John Smith", 1),
                     mary3 = Old("Mary Jones", 3), old = Old("Old User", 2, 40);
  // Applies a case's change to a fresh copy of the board's users, so the expected file also holds
  // the records the command must not touch. The parameter is a plain function pointer, so the
  // lambdas passed in cannot capture.
  auto users = [](void (*change)(Users&)) {
    Users u = BoardUsers();
    change(u);
    return u;
  };
  struct Case {
    const char* what;
    // U2 or U3 first brings that user record up; without it John Smith, record 1, is on screen. S
    // subscribes and C changes, and each then takes the level and the years.
    std::string keys;
    Users users;
    // Listed from the top of the file: the new entry goes in front. Subscribe keeps the name's
    // older entries behind it, while change drops them all.
    Register reg;
    // The end is the start plus the years of the name's last entry in the file. John subscribing
    // for 2 years still shows 2027, from his old 1-year entry; after a change that entry is gone
    // and 1/15/2026 plus 2 gives 2028. Without a start date the sum is 0/0/1980 plus 2.
    std::string start, end;
    int level = 60;
  } cases[] = {
      {"subscribe, no entry",
       "U2\rS60\r2\r",
       users([](Users& u) { u[1].SECURITYLEVEL = 60, u[1].SUBSCRIPTIONDATE = kToday; }),
       {MakeEntry("Ann Lee", 2, 60), mary1, john1, mary3, old},
       "12/22/2026",
       "12/22/2028"},
      {"change, no entry",
       "U2\rC60\r2\r",
       users([](Users& u) { u[1].SECURITYLEVEL = 60; }),
       {MakeEntry("Ann Lee", 2, 60), mary1, john1, mary3, old},
       "N/A",
       "0/0/1982"},
      // The oldest entry is the last one and decides the end shown.
      {"subscribe, one entry",
       "S60\r2\r",
       users([](Users& u) { u[0].SECURITYLEVEL = 60, u[0].SUBSCRIPTIONDATE = kToday; }),
       {MakeEntry("John Smith", 2, 60), mary1, john1, mary3, old},
       "12/22/2026",
       "12/22/2027"},
      {"change, one entry",
       "C60\r2\r",
       users([](Users& u) { u[0].SECURITYLEVEL = 60; }),
       {MakeEntry("John Smith", 2, 60), mary1, mary3, old},
       "1/15/2026",
       "1/15/2028"},
      {"subscribe, two records and two entries",
       "U3\rS60\r2\r",
       users([](Users& u) {
         // Both records of the name get the level, not just the one on screen.
         u[2].SECURITYLEVEL = u[3].SECURITYLEVEL = 60;
         u[2].SUBSCRIPTIONDATE = kToday | kTime;  // the time half is kept
         u[3].SUBSCRIPTIONDATE = kToday;
       }),
       {MakeEntry("Mary Jones", 2, 60), mary1, john1, mary3, old},
       "12/22/2026",
       "12/22/2029"},
      {"change, two records and two entries",
       "U3\rC60\r2\r",
       users([](Users& u) { u[2].SECURITYLEVEL = u[3].SECURITYLEVEL = 60; }),
       {MakeEntry("Mary Jones", 2, 60), john1, old},
       "12/1/2025",
       "12/1/2027"},
      {"subscribe twice in a day",
       "S60\r1\rS70\r1\r",
       users([](Users& u) { u[0].SECURITYLEVEL = 70, u[0].SUBSCRIPTIONDATE = kToday; }),
       {MakeEntry("John Smith", 1, 70), MakeEntry("John Smith", 1, 60), mary1, john1, mary3, old},
       "12/22/2026",
       "12/22/2027",
       70},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    Board(h);
    h.term.Type(c.keys);
    // kWaiting means the keys ran out while the console was waiting for more, so the command is
    // over and the files are final.
    ASSERT_EQ(RunConsole(h).code, kWaiting);
    EXPECT_EQ(*h.fs.Get("TWUSERS.DAT"), UserBytes(c.users));
    EXPECT_EQ(*h.fs.Get("REGISTER.DAT"), RegisterBytes(c.reg));
    ExpectOnlyLiveFiles(h);
    ExpectNoFileOpen(h);
    // The first record of the name is on screen, as changed.
    const USERS& shown = h.state->TWUSERS;
    // Mary's second record says "second" here, so this tells which of the two was loaded.
    EXPECT_EQ(shown.CALLINGFROM.str(), "Tarnwick");
    EXPECT_EQ(LeftLine(h, 2), "  User         :  " + shown.USERNAME.str());
    EXPECT_EQ(RightLine(h, 2), "  Subscription      :  " + c.start);
    EXPECT_EQ(RightLine(h, 5), "  Security Level    :  " + std::to_string(c.level));
    EXPECT_EQ(RightLine(h, 11), "  Subscription ends :  " + c.end);
  }
}

// With no old entries to copy behind it, the new entry must be the whole file, for subscribe and
// change alike.
TEST(Subscribe, EmptyRegisterGetsExactlyTheNewEntry) {
  for (const char* keys : {"S60\r3\r", "C60\r3\r"}) {
    SCOPED_TRACE(keys);
    Harness h;
    h.SetUsers(BoardUsers());
    h.SetRegister({});
    h.term.Type(keys);
    ASSERT_EQ(RunConsole(h).code, kWaiting);
    EXPECT_EQ(*h.fs.Get("REGISTER.DAT"), RegisterBytes({MakeEntry("John Smith", 3, 60)}));
  }
}

// Years outside 0 to 100 are asked for again until one fits. The level is cut to 16 bits instead:
// $FFFF is read as hexadecimal and becomes -1, and 70000 becomes 4464.
TEST(Subscribe, LevelAndYearsPrompts) {
  struct Case {
    std::string keys;
    std::int16_t level;
    std::uint16_t years;
  } cases[] = {
      {"60\r0\r", 60, 0},
      {"60\r100\r", 60, 100},
      {"60\r101\r7\r", 60, 7},
      {"60\r-1\r5\r", 60, 5},
      {"60\r65535\r101\r3\r", 60, 3},
      {"50 2\r", 50, 2},   // one line answers both
      {"-7\r1\r", -7, 1},  // no range on the level
      {"$FFFF\r1\r", -1, 1},
      {"70000\r1\r", 70000 - 65536, 1},
      {"\r60\r\r1\r", 60, 1},  // empty lines are no answer
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    Harness h;
    Board(h);
    // Puts Ann Lee on screen as the menu would, so the command can be called directly and the keys
    // hold nothing but its answers.
    MenuReady(h, BoardUsers()[1]);
    h.term.Type(c.keys);
    // -1 is the code of a run that came back without a runtime error.
    ASSERT_EQ(RunUntilWaiting([&] { SUBSCRIBEUSER(*h.state); }).code, -1);
    const REGISTRATION first = h.Register().at(0);
    EXPECT_EQ(first.USERNAME.str(), "Ann Lee");
    EXPECT_EQ(first.NEWLEVEL, c.level);
    EXPECT_EQ(first.SUBSCRIPTION, c.years);
    EXPECT_EQ(first.NOTIFIED, 0);
    EXPECT_EQ(h.Users()[1].SECURITYLEVEL, c.level);
  }
}

// The cursor moves one column per typed character, from 31 to 33 after "60" and from 42 to 45
// after "101". A refused 101 is wiped and the cursor is back at 42.
TEST(Subscribe, PromptsStandOnTheMenuRows) {
  struct Case {
    std::string keys;
    std::string row22;
    int cursor_x, cursor_y;
  } cases[] = {
      {"S", "  Enter New Security Level:", 31, 22},
      {"S60", "  Enter New Security Level:  60", 33, 22},
      {"S60\r", "  Enter subscription (0-100) in years:", 42, 22},
      {"S60\r101", "  Enter subscription (0-100) in years:  101", 45, 22},
      {"S60\r101\r", "  Enter subscription (0-100) in years:", 42, 22},
      {"C-32768\r", "  Enter subscription (0-100) in years:", 42, 22},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    Harness h;
    Board(h);
    const auto before = Files(h.fs);
    h.term.Type(c.keys);
    ASSERT_EQ(RunConsole(h).code, kWaiting);
    EXPECT_EQ(MenuLine(h, 22), c.row22);
    EXPECT_EQ(h.con->cursor_x(), c.cursor_x);
    EXPECT_EQ(h.con->cursor_y(), c.cursor_y);
    EXPECT_EQ(Files(h.fs), before);  // nothing is written before the years are in
    ExpectNoFileOpen(h);
  }
}

// John Smith on screen; what each failure leaves on disk.
TEST(Subscribe, Failures) {
  // Expected contents are the untouched board. The log appears in none of the maps below, so a
  // failed command must not have written to it either.
  const Bytes users = UserBytes(BoardUsers());
  const Bytes reg = RegisterBytes(BoardRegister());
  const Bytes leftover = {1, 2, 3};
  using Map = std::map<std::string, Bytes>;
  struct Case {
    // Also passed to DiagnosticOf() for the expected message, so rewording it can change what is
    // looked up.
    const char* what;
    std::string keys;
    void (*setup)(Harness&);
    // Runtime error numbers: 106 is an invalid number, 5 access denied and 2 file not found.
    int code;
    Map files;
  } cases[] = {
      {"level not a number", "6O\r", nullptr, 106,
       Map{{"REGISTER.DAT", reg}, {"TWUSERS.DAT", users}}},
      {"years not a number", "60\r1.5\r", nullptr, 106,
       Map{{"REGISTER.DAT", reg}, {"TWUSERS.DAT", users}}},
      {"leftover TWUSERS.JVB", "60\r1\r",
       [](Harness& h) {
         // The leftover must survive with its three bytes, and the command must stop before it
         // touches either live file. The lower-case case below shows that the name counts in any
         // spelling.
         h.fs.Put("TWUSERS.JVB", Bytes{1, 2, 3});
       },
       5, Map{{"REGISTER.DAT", reg}, {"TWUSERS.DAT", users}, {"TWUSERS.JVB", leftover}}},
      {"leftover twusers.jvb", "60\r1\r",
       [](Harness& h) {
         h.fs.Put("twusers.jvb", Bytes{1, 2, 3});
       },
       5, Map{{"REGISTER.DAT", reg}, {"TWUSERS.DAT", users}, {"twusers.jvb", leftover}}},
      {"leftover TWRUNOUT.JVB", "60\r1\r",
       [](Harness& h) {
         h.fs.Put("TWRUNOUT.JVB", Bytes{1, 2, 3});
       },
       5, Map{{"REGISTER.DAT", reg}, {"TWRUNOUT.JVB", leftover}, {"TWUSERS.DAT", users}}},
      {"register missing", "60\r1\r", [](Harness& h) { h.fs.Erase("REGISTER.DAT"); }, 2,
       Map{{"TWUSERS.DAT", users}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    Board(h);
    if (c.setup) c.setup(h);
    MenuReady(h, BoardUsers()[0]);
    h.term.Type(c.keys);
    ProgramEnd end = RunUntilWaiting([&] { SUBSCRIBEUSER(*h.state); });
    ExpectRuntimeError(end, c.code);
    EXPECT_EQ(Files(h.fs), c.files);
    EXPECT_NE(end.diagnostic.find(DiagnosticOf(c.what)), std::string::npos) << end.diagnostic;
  }
}

// A failure while copying keeps the complete old file under the backup name.
// The records go to the file in one write, which fails as a whole.
TEST(Subscribe, AFailedCopyLeavesTheBackupWhole) {
  Harness h;
  Board(h);
  // A nonzero result makes the operation fail with that number, so every write to the new user
  // file ends in 101 while creating it still works.
  h.fs.before_op = [&](FsOp op, const std::string& path) {
    return op == FsOp::kWrite && path == "TWUSERS.DAT" ? 101 : 0;
  };
  MenuReady(h, BoardUsers()[0]);
  h.term.Type("60\r1\r");
  EXPECT_EQ(RunUntilWaiting([&] { CHANGESUB(*h.state); }).code, 101);
  EXPECT_EQ(*h.fs.Get("TWUSERS.JVB"), UserBytes(BoardUsers()));
  // The new file had been created but got none of its records.
  EXPECT_EQ(h.fs.Get("TWUSERS.DAT")->size(), 0u);
  // The user file is rewritten first, so the register has not been touched yet.
  EXPECT_EQ(*h.fs.Get("REGISTER.DAT"), RegisterBytes(BoardRegister()));
}

}  // namespace
}  // namespace tw
