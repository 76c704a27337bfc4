// Kill Subscription: the register without the user's entries, then every
// record of the name with start date 0 and the level typed.
#include "console/console_fixture.h"

namespace tw {
namespace {

REGISTRATION Old(const std::string& name, std::uint16_t years) {
  return MakeEntry(name, years, 50, 1);
}

// Mary Jones has records 3 and 4, and the second has its own CALLINGFROM to tell them apart. Her
// first start date also has bits in the time half, so a kill that cleared the date half alone
// would not give the expected 0.
std::vector<USERS> BoardUsers() {
  USERS mary2 = MakeUser("Mary Jones", 20, Stamp(2024, 6, 1));
  mary2.CALLINGFROM.assign("second");
  return {MakeUser("John Smith", 50, Stamp(2026, 1, 15)), MakeUser("Ann Lee"),
          MakeUser("Mary Jones", 50, Stamp(2025, 12, 1) | 0x0421), mary2};
}

// John Smith's entry lies between the two of Mary Jones, so her kill has to search on past an
// entry it keeps.
std::vector<REGISTRATION> BoardRegister() {
  return {Old("Mary Jones", 1), Old("John Smith", 1), Old("Mary Jones", 3), Old("Old User", 2)};
}

void Board(Harness& h) {
  h.SetUsers(BoardUsers());
  h.SetRegister(BoardRegister());
}

TEST(KillSub, FilesAndScreenAfterTheCommand) {
  using Users = std::vector<USERS>;
  const REGISTRATION mary1 = Old("Mary Jones", 1), john1 = Old("John Smith", 1),
                     mary3 = Old("Mary Jones", 3), old = Old("Old User", 2);
  auto users = [](void (*change)(Users&)) {
    Users u = BoardUsers();
    change(u);
    return u;
  };
  struct Case {
    const char* what;
    std::string keys;
    std::vector<REGISTRATION> reg_before;
    Users users;
    std::vector<REGISTRATION> reg;
    int level;
  } cases[] = {
      {"no entry", "U2\rK5\r", BoardRegister(), users([](Users& u) { u[1].SECURITYLEVEL = 5; }),
       BoardRegister(), 5},
      {"one entry",
       "K-3\r",
       BoardRegister(),
       users([](Users& u) { u[0].SECURITYLEVEL = -3, u[0].SUBSCRIPTIONDATE = 0; }),
       {mary1, mary3, old},
       -3},
      {"two records, two entries",
       "U3\rK10\r",
       BoardRegister(),
       users([](Users& u) {
         // Indexes 2 and 3 are records 3 and 4: U3 selects the first, yet both records of the name
         // get the level.
         u[2].SECURITYLEVEL = u[3].SECURITYLEVEL = 10;
         u[2].SUBSCRIPTIONDATE = u[3].SUBSCRIPTIONDATE = 0;
       }),
       {john1, old},
       10},
      {"only the user's entries",
       "U3\rK10\r",
       {mary1, mary3},
       users([](Users& u) {
         u[2].SECURITYLEVEL = u[3].SECURITYLEVEL = 10;
         u[2].SUBSCRIPTIONDATE = u[3].SUBSCRIPTIONDATE = 0;
       }),
       {},
       10},
      {"Left arrow",
       "",
       BoardRegister(),
       users([](Users& u) { u[0].SECURITYLEVEL = 7, u[0].SUBSCRIPTIONDATE = 0; }),
       {mary1, mary3, old},
       7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    h.SetUsers(BoardUsers());
    h.SetRegister(c.reg_before);
    // The Left arrow is a key without a character, so this case presses it here and leaves keys
    // empty.
    if (c.keys.empty()) {
      h.term.Press(kLeft);
      h.term.Type("7\r");
    }
    h.term.Type(c.keys);
    ASSERT_EQ(RunConsole(h).code, kWaiting);
    EXPECT_EQ(*h.fs.Get("TWUSERS.DAT"), UserBytes(c.users));
    EXPECT_EQ(*h.fs.Get("REGISTER.DAT"), RegisterBytes(c.reg));
    // The exact list also proves that no TWRUNOUT.JVB or TWUSERS.JVB outlives the command.
    EXPECT_EQ(h.fs.Names(),
              (std::vector<std::string>{"REGISTER.DAT", "TWRGSTR.LOG", "TWUSERS.DAT"}));
    ExpectNoFileOpen(h);
    // Record 4 holds "second" here, so for Mary Jones this fails if the state is left with the
    // last record changed.
    EXPECT_EQ(h.state->TWUSERS.CALLINGFROM.str(), "Tarnwick");  // the first of the name
    EXPECT_EQ(RightLine(h, 2), "  Subscription      :  N/A");
    EXPECT_EQ(RightLine(h, 5), "  Security Level    :  " + std::to_string(c.level));
    EXPECT_EQ(RightLine(h, 11), "  Subscription ends :  N/A");
    EXPECT_EQ(AttrAt(h, 2, 2), kWhiteOnBlue);
  }
}

TEST(KillSub, Prompt) {
  Harness h;
  Board(h);
  const auto before = Files(h.fs);
  // No Enter follows, so the level is still being typed. Input starts at column 25, two digits put
  // the cursor at 27, and the files must be untouched.
  h.term.Type("k12");
  ASSERT_EQ(RunConsole(h).code, kWaiting);
  EXPECT_EQ(MenuLine(h, 22), "     Press the key of your choice:");
  EXPECT_EQ(MenuLine(h, 23), "  New Security level:  12");
  EXPECT_EQ(h.con->cursor_x(), 27);
  EXPECT_EQ(Files(h.fs), before);
}

// John Smith on screen. The register goes first: a failure on the user
// file leaves it already without his entries.
TEST(KillSub, Failures) {
  const Bytes users = UserBytes(BoardUsers());
  const Bytes reg = RegisterBytes(BoardRegister());
  const Bytes leftover = {9, 9};
  using Map = std::map<std::string, Bytes>;
  struct Case {
    const char* what;
    std::string keys;
    void (*setup)(Harness&);
    int code;
    // The files expected after the failure. In each case they are those the setup left, so neither
    // the register nor the user file shows part of a kill.
    Map files;
  } cases[] = {
      {"level not a number", "ten\r", nullptr, 106,
       Map{{"REGISTER.DAT", reg}, {"TWUSERS.DAT", users}}},
      {"register missing", "5\r", [](Harness& h) { h.fs.Erase("REGISTER.DAT"); }, 2,
       Map{{"TWUSERS.DAT", users}}},
      {"user file gone", "5\r", [](Harness& h) { h.fs.Erase("TWUSERS.DAT"); }, 2,
       Map{{"REGISTER.DAT", reg}}},
      {"leftover TWRUNOUT.JVB", "5\r",
       [](Harness& h) {
         // setup is a plain function pointer, so the lambda cannot capture leftover and repeats
         // its bytes. They must survive: the kill stops rather than overwrite a file of that name.
         h.fs.Put("TWRUNOUT.JVB", Bytes{9, 9});
       },
       5, Map{{"REGISTER.DAT", reg}, {"TWRUNOUT.JVB", leftover}, {"TWUSERS.DAT", users}}},
      {"leftover TWUSERS.JVB", "5\r",
       [](Harness& h) {
         h.fs.Put("TWUSERS.JVB", Bytes{9, 9});
       },
       5, Map{{"REGISTER.DAT", reg}, {"TWUSERS.DAT", users}, {"TWUSERS.JVB", leftover}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    Board(h);
    if (c.setup) c.setup(h);
    // The command is called directly because a whole run would already stop at the first screen
    // with one of the files missing.
    MenuReady(h, BoardUsers()[0]);
    h.term.Type(c.keys);
    ProgramEnd end = RunUntilWaiting([&] { KILLSUB(*h.state); });
    ExpectRuntimeError(end, c.code);
    EXPECT_EQ(Files(h.fs), c.files);
    // The case name is more than a label: DiagnosticOf gets it to find the expected text.
    EXPECT_NE(end.diagnostic.find(DiagnosticOf(c.what)), std::string::npos) << end.diagnostic;
  }
}

}  // namespace
}  // namespace tw
