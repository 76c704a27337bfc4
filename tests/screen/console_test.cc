/*
 * Drives the console with scripted keys and checks the screen grid, the cursor, the colour
 * attribute and the way the program ends. Keys are queued in a headless terminal before the call
 * that reads them, and RunToEnd turns a stop into a code the test can compare. The last test has
 * no terminal and reads the output back from a stream.
 */
#include "screen/console.h"

#include <gtest/gtest.h>

#include <csignal>

#include "screen/signals.h"
#include "support/headless_terminal.h"
#include "support/program_end.h"

namespace tw {
namespace {

// The terminal is declared first because the console is built with its address.
struct ConsoleTest : ::testing::Test {
  HeadlessTerminal term;
  Console con{&term};
};

TEST_F(ConsoleTest, WritesWrapAndScrollInsideTheWindow) {
  con.Window(11, 3, 15, 4);  // 5 columns, 2 rows
  con.TextBackground(1);
  con.TextColor(14);
  con.ClrScr();
  con.Write("abcdefgh");
  EXPECT_EQ(con.screen().Text(3, 11, 15), "abcde");
  EXPECT_EQ(con.screen().Text(4, 11, 15), "fgh  ");
  // "fgh" left the cursor in column 4 of the lower row, so "ij" fills columns 4 and 5. The wrap
  // then scrolls "fghij" up and leaves the cursor at 1,2, counted from the window's corner, while
  // screen() takes whole-screen positions.
  con.Write("ij");  // the last column wraps at once: the window scrolls
  EXPECT_EQ(con.screen().Text(3, 11, 15), "fghij");
  EXPECT_EQ(con.screen().Text(4, 11, 15), "     ");
  EXPECT_EQ(con.screen().at(11, 4).attr, 0x1E);
  EXPECT_EQ(con.screen().Text(5, 11, 15), "     ");  // nothing below the window
  EXPECT_EQ(con.screen().at(10, 3).ch, ' ');
  EXPECT_EQ(con.WhereX(), 1);
  EXPECT_EQ(con.WhereY(), 2);
  con.WriteLn();  // and the line end scrolls again
  EXPECT_EQ(con.screen().Text(3, 11, 15), "     ");
}

TEST_F(ConsoleTest, ControlCharactersAndCursorRules) {
  // Backspace only moves: X lands on the c, then CR returns to column 1 and Y replaces the a.
  con.Write("abc\bX\rY");
  EXPECT_EQ(con.screen().Text(1, 1, 3), "YbX");
  con.Write("\b\b\b");  // never past column 1
  EXPECT_EQ(con.WhereX(), 1);
  con.Write("\x07");
  EXPECT_EQ(term.beeps(), 1);
  con.GotoXY(81, 1);  // outside: ignored
  EXPECT_EQ(con.WhereX(), 1);
  con.GotoXY(80, 25);
  EXPECT_EQ(con.cursor_x(), 80);
  con.Window(5, 5, 4, 6);  // invalid: nothing changes
  EXPECT_EQ(con.cursor_y(), 25);
  // The explicit length keeps the NUL in the string. The first glyph fills 80,25, which wraps and
  // scrolls the screen, so it is found on row 24.
  con.Write(std::string("\x1b\x00\x9b", 3));  // glyphs, not controls
  EXPECT_EQ(con.screen().at(80, 24).ch, 0x1B);
}

TEST_F(ConsoleTest, ColoursKeepTheOtherFields) {
  con.TextBackground(9);  // mod 8
  EXPECT_EQ(con.attr() & 0x70, 0x10);
  con.TextColor(5 + 16);  // blink
  EXPECT_EQ(con.attr(), 0x80 | 0x10 | 5);
  // 259 cut to a byte would be 3, without blink; the test for 16 or more must see the whole value.
  con.TextColor(256 + 3);  // 16 or more, whatever the bits
  EXPECT_EQ(con.attr(), 0x80 | 0x10 | 3);
  con.TextColor(15);
  EXPECT_EQ(con.attr(), 0x1F);
  con.WriteInt(-32768);
  con.WriteBool(true);
  EXPECT_EQ(con.screen().Text(1, 1, 10), "-32768TRUE");
}

TEST_F(ConsoleTest, KeysWithoutACharacterComeAsZeroThenScanCode) {
  term.Press(75);
  term.Type("k");
  EXPECT_EQ(con.ReadKey(), 0);
  EXPECT_EQ(con.ReadKey(), 75);
  EXPECT_EQ(con.ReadKey(), 'k');
  EXPECT_GE(term.draws(), 1);  // drawn when the program waits
}

TEST_F(ConsoleTest, BreakKeyEndsWith255AfterCaretC) {
  term.Type("a");
  term.PressBreak();
  ProgramEnd end = RunToEnd([&] {
    con.ReadKey();
    con.ReadKey();
  });
  EXPECT_EQ(end.code, 255);
  EXPECT_EQ(end.message, "");
  EXPECT_EQ(con.screen().Text(1, 1, 2), "^C");
  EXPECT_EQ(con.cursor_y(), 2);
}

TEST_F(ConsoleTest, BreakTypedWhileBusyActsAtTheNextWrite) {
  term.PressBreak();
  EXPECT_EQ(RunToEnd([&] { con.Write("x"); }).code, 255);
}

TEST_F(ConsoleTest, TerminationSignalEndsAtTheNextConsoleCall) {
  InstallSignalHandlers();
  std::raise(SIGTERM);  // only recorded
  EXPECT_EQ(PendingSignal(), SIGTERM);
  ProgramEnd end = RunToEnd([&] { con.Write("x"); });
  EXPECT_EQ(end.code, 128 + SIGTERM);
  // The stop uses up the signal; left pending, it would reach into later tests.
  EXPECT_EQ(PendingSignal(), 0);
}

struct NumberCase {
  const char* keys;
  std::vector<int> values;  // read one after another; -1 ends with 106
};

TEST(ReadNumber, LineBufferEditingAndSyntax) {
  // Results are the low 16 bits: 65546 - 65536 = 10, and -1 gives 65535, so -1 is free to mark an
  // error. What a read leaves on the line serves the next one, as in "20 5". The Esc case is two
  // literals because "\x1b8" would be a single, longer escape.
  NumberCase cases[] = {
      {"42\r", {42}},
      {"20 5\r", {20, 5}},
      {"\r\r  7\r", {7}},  // empty lines: the read waits on
      {"-1\r", {65535}},
      {"65546\r", {10}},
      {"$FFFFFFFF\r", {65535}},
      {"$ff\r", {255}},
      {"12\b3\r", {13}},
      {"99\x1b"
       "8\r",
       {8}},                      // Esc clears the line
      {"5\r\x04\x04\r", {5, 5}},  // Ctrl-D brings back the previous line
      {"123\r\x06\r", {123, 123}},
      {"abc\r", {-1}},
      {"12x\r", {-1}},
      {"2147483648\r", {-1}},
      {"$100000000\r", {-1}},
      {"7 abc\r", {7, -1}},
  };
  for (const auto& c : cases) {
    HeadlessTerminal term;
    Console con(&term);
    term.Type(c.keys);
    std::vector<int> got;
    ProgramEnd end = RunToEnd([&] {
      for (std::size_t i = 0; i < c.values.size(); ++i) got.push_back(con.ReadNumber());
    });
    // Numbers read before the error still count: "7 abc" gives 7, then -1. A stop with another
    // code leaves the list short and fails the comparison.
    if (end.code == 106) got.push_back(-1);
    EXPECT_EQ(got, c.values) << c.keys;
    if (end.code == 106) {
      EXPECT_NE(end.message.find("Runtime error 106 at "), std::string::npos);
    }
  }
}

// 75 and 83 are also the codes of K and S, so a scan code taken for a character would spoil the
// number.
TEST(ReadNumber, EchoesAndDropsKeysWithoutACharacter) {
  HeadlessTerminal term;
  Console con(&term);
  term.Press(75);
  term.Type("1");
  term.Press(83);
  term.Type("2\r");
  EXPECT_EQ(con.ReadNumber(), 12);
  EXPECT_EQ(con.screen().Text(1, 1, 3), "12 ");
  EXPECT_EQ(con.cursor_y(), 2);  // Enter echoed CR LF
}

TEST(LineMode, WritesPlainUtf8Lines) {
  std::FILE* out = std::tmpfile();
  {
    Console con(nullptr, out);
    con.WriteLn("Checking expiration dates for:");
    // Byte 0x94 comes out as o with diaeresis and 0x1B as a left arrow, so the text cannot send an
    // escape sequence to a real terminal.
    con.WriteLn(std::string("   Bj\x94rn \x1b[2J", 13));
    con.Write("partial");
    // Close ends the unfinished line with a newline.
    con.Close();
  }
  std::rewind(out);
  char buf[256] = {};
  std::size_t n = std::fread(buf, 1, sizeof buf - 1, out);
  std::fclose(out);
  EXPECT_EQ(std::string(buf, n),
            "Checking expiration dates for:\n   Bj\xC3\xB6rn \xE2\x86\x90[2J\npartial\n");
}

}  // namespace
}  // namespace tw
