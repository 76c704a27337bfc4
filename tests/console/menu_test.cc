// The key loop: which key runs which command, keys without one, and the
// exit question.
#include "console/console_fixture.h"

namespace tw {
namespace {

// John Smith is user 1 with one entry; Ann Lee has none.
void Board(Harness& h) {
  h.SetUsers({MakeUser("John Smith", 50, Stamp(2026, 1, 15)), MakeUser("Ann Lee")});
  h.SetRegister({MakeEntry("John Smith", 1), MakeEntry("Ann Lee", 2, 30, 1)});
}

TEST(KeyLoop, EachCommandKeyShowsItsPrompt) {
  struct Case {
    const char* what;
    void (*keys)(HeadlessTerminal&);
    int row;
    std::string prompt;
    int cursor_x;
  } cases[] = {
      {"F", [](HeadlessTerminal& t) { t.Type("F"); }, 23, "Enter User Name:", 20},
      {"f", [](HeadlessTerminal& t) { t.Type("f"); }, 23, "Enter User Name:", 20},
      {"u", [](HeadlessTerminal& t) { t.Type("u"); }, 23, "Enter User Number:", 22},
      {"s", [](HeadlessTerminal& t) { t.Type("s"); }, 22, "  Enter New Security Level:", 31},
      {"c", [](HeadlessTerminal& t) { t.Type("c"); }, 22, "  Enter New Security Level:", 31},
      {"k", [](HeadlessTerminal& t) { t.Type("k"); }, 23, "  New Security level:", 25},
      {"x", [](HeadlessTerminal& t) { t.Type("x"); }, 23, "  Exit to Dos? (Y/N)", 22},
      {"Left arrow is K", [](HeadlessTerminal& t) { t.Press(kLeft); }, 23,
       "  New Security level:", 25},
      {"Delete is S", [](HeadlessTerminal& t) { t.Press(kDelete); }, 22,
       "  Enter New Security Level:", 31},
      {"F9 is C", [](HeadlessTerminal& t) { t.Press(kF9); }, 22, "  Enter New Security Level:", 31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    Board(h);
    c.keys(h.term);
    ASSERT_EQ(RunConsole(h).code, kWaiting);
    EXPECT_EQ(MenuLine(h, c.row), c.prompt);
    EXPECT_EQ(h.con->cursor_x(), c.cursor_x);
    EXPECT_EQ(h.con->cursor_y(), c.row);
    ExpectNoFileOpen(h);
  }
}

// S and C differ in the register they leave; the scan codes of Delete and
// F9 must reach the right one.
TEST(KeyLoop, SubscribeAndChangeKeysRunTheirOwnCommand) {
  struct Case {
    const char* what;
    void (*key)(HeadlessTerminal&);
    std::size_t entries_after;
  } cases[] = {
      {"S", [](HeadlessTerminal& t) { t.Type("S"); }, 3},
      {"Delete", [](HeadlessTerminal& t) { t.Press(kDelete); }, 3},
      {"C", [](HeadlessTerminal& t) { t.Type("C"); }, 2},
      {"F9", [](HeadlessTerminal& t) { t.Press(kF9); }, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    Board(h);
    c.key(h.term);
    h.term.Type("60 1\r");
    ASSERT_EQ(RunConsole(h).code, kWaiting);
    EXPECT_EQ(h.Register().size(), c.entries_after);
    EXPECT_EQ(RightLine(h, 5), "  Security Level    :  60");
    EXPECT_EQ(MenuLine(h, 22), "     Press the key of your choice:");
  }
}

TEST(KeyLoop, KeysWithoutACommandChangeNothing) {
  Harness first;
  Board(first);
  ASSERT_EQ(RunConsole(first).code, kWaiting);
  const Screen& before = first.con->screen();

  Harness h;
  Board(h);
  h.term.Type(
      "1 \r\x1b"
      "aHhy");
  h.term.Press(kUp);
  h.term.Press(59);  // F1
  ASSERT_EQ(RunConsole(h).code, kWaiting);
  for (int y = 1; y <= 25; ++y) {
    EXPECT_EQ(h.con->screen().Row(y), before.Row(y)) << y;
    for (int x = 1; x <= 80; ++x) ASSERT_EQ(h.con->screen().at(x, y).attr, before.at(x, y).attr);
  }
  EXPECT_EQ(h.fs.ops(), first.fs.ops());
  EXPECT_EQ(h.term.draws(), first.term.draws());
  EXPECT_EQ(h.term.beeps(), 0);
  EXPECT_EQ(h.con->cursor_x(), 37);
  EXPECT_EQ(h.con->cursor_y(), 22);
}

TEST(KeyLoop, ExitQuestionWaitsForYOrN) {
  Harness h;
  Board(h);
  h.term.Type("X1q\r");
  h.term.Press(kLeft);
  ASSERT_EQ(RunConsole(h).code, kWaiting);
  EXPECT_EQ(MenuLine(h, 23), "  Exit to Dos? (Y/N)");
  EXPECT_EQ(MenuLine(h, 22), "     Press the key of your choice:");
  EXPECT_EQ(h.con->cursor_x(), 22);
  ExpectNoFileOpen(h);
}

TEST(KeyLoop, NBringsTheMenuBackWithoutARedraw) {
  Harness h;
  Board(h);
  h.term.Type("xqn");
  ASSERT_EQ(RunConsole(h).code, kWaiting);
  Harness first;
  Board(first);
  ASSERT_EQ(RunConsole(first).code, kWaiting);
  for (int y = 1; y <= 25; ++y) EXPECT_EQ(h.con->screen().Row(y), first.con->screen().Row(y));
  EXPECT_EQ(h.con->cursor_x(), 37);
  EXPECT_EQ(h.con->cursor_y(), 22);
  // The register was read once, for the first screen only.
  EXPECT_EQ(h.fs.ops(), first.fs.ops());
}

TEST(KeyLoop, YEndsTheProgramWithCodeZero) {
  for (const char* keys : {"Xy", "xY", "xnXy", "X7Y"}) {
    SCOPED_TRACE(keys);
    Harness h;
    Board(h);
    h.term.Type(keys);
    ProgramEnd end = RunConsole(h);
    EXPECT_EQ(end.code, 0);
    EXPECT_EQ(end.message, "");
    // The screen is left as it was.
    EXPECT_EQ(MenuLine(h, 23), "  Exit to Dos? (Y/N)");
    EXPECT_EQ(LeftLine(h, 2), "  User         :  John Smith");
    EXPECT_FALSE(h.term.keys_left());
  }
}

// A user without a start date but with an entry: the end comes from this
// user's own zero date, never from the start of the user shown before.
TEST(KeyLoop, EndDateOfAnUnstampedUserIgnoresThePreviousUser) {
  Harness h;
  Board(h);
  h.term.Type("U2\r");
  ASSERT_EQ(RunConsole(h).code, kWaiting);
  EXPECT_EQ(LeftLine(h, 2), "  User         :  Ann Lee");
  EXPECT_EQ(AttrAt(h, 2, 2), kWhiteOnBlue);
  EXPECT_EQ(RightLine(h, 2), "  Subscription      :  N/A");
  EXPECT_EQ(RightLine(h, 11), "  Subscription ends :  0/0/1982");
  EXPECT_EQ(AttrAt(h, 40, 11), kYellowOnBlue);
}

}  // namespace
}  // namespace tw
