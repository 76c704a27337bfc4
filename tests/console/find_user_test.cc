// Find User (the capitalising name editor and the exact search) and Go to
// User #.
#include "console/console_fixture.h"

namespace tw {
namespace {

// Drives FINDUSER and FINDUSERNUM with scripted keys and checks the name typed, the user record
// they leave in the state, the screen and the files. Each case builds a fresh Harness, fills it
// through Board, and either calls the command directly after MenuReady or goes through the whole
// console with RunConsole. The searches share one rule that the expected values depend on: the
// last record read stays on screen, so a miss shows Zed Zulu, the last user of the board.
constexpr int kNameColumn = 20;  // screen column behind "Enter User Name:  "

// Pads to the 20 columns compared on screen, so characters left behind by a Backspace would show
// up as a difference.
std::string Pad(std::string s) {
  s.resize(20, ' ');
  return s;
}

USERS From(const std::string& name, const std::string& from) {
  USERS u = MakeUser(name);
  u.CALLINGFROM.assign(from);
  return u;
}

// Ann Lee's record has junk behind the name's length; Bob Brown is there
// twice.
void Board(Harness& h) {
  // "Ann Lee" fills bytes 1 to 7 behind the length byte, so the junk starts at 8. A search that
  // compared whole fields would miss her.
  USERS ann = From("Ann Lee", "Mill Lane");
  for (std::size_t i = 8; i < ann.USERNAME.bytes.size(); ++i) ann.USERNAME.bytes[i] = 'X';
  // The order fixes the user numbers: John Smith 1, Ann Lee 2, the two Bob Browns 3 and 4, Zed
  // Zulu 5. Only CALLINGFROM tells the two Bobs apart.
  h.SetUsers({From("John Smith", "Harbour Row"), ann, From("Bob Brown", "first"),
              From("Bob Brown", "second"), From("Zed Zulu", "The Green")});
  h.SetRegister({});
}

// A character at the start or behind a blank stays as typed or is raised, and later ones are
// lowered. The lowering reaches past Z: '[' becomes '{' and '\' becomes '|', each 32 higher, while
// ']' stays. Backspace does not recompute the state, so "John S", Backspace, "s" gives "John s",
// but removing the blank of "John " still raises the next letter.
TEST(NameEditor, CaseRules) {
  struct Case {
    std::string keys;
    std::string name;
  } cases[] = {
      {"john smith\r", "John Smith"},
      {"JOHN SMITH\r", "John Smith"},
      {"mcDONALD\r", "Mcdonald"},
      {"a[b\\c]d\r", "A{b|c]d"},
      {"@^_`{\r", "@^_`{"},
      {" bob\r", " Bob"},
      {"a  b\r", "A  B"},
      {"John S\bs\r", "John s"},  // Backspace keeps FLAG false
      {"John \bs\r", "JohnS"},    // ... and true
      {"jo\b\bsam\r", "Sam"},     // an emptied name starts in upper case
      {"\b\bx\r", "X"},
      {"\r", ""},
      {"x\x1b\x01Y\r", "X\x1b\x01y"},  // control keys are characters too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    Harness h;
    Board(h);
    MenuReady(h, From("On Screen", ""));
    h.term.Type(c.keys);
    ASSERT_EQ(RunUntilWaiting([&] { FINDUSER(*h.state); }).code, -1);
    EXPECT_EQ(h.state->USERNAME.str(), c.name);
    EXPECT_EQ(ScreenText(h, 23, 2, 19), "Enter User Name:  ");
    EXPECT_EQ(ScreenText(h, 23, kNameColumn, kNameColumn + 19), Pad(c.name));
    // The cursor stands right behind the name: "John Smith" has 10 characters, so column 30.
    EXPECT_EQ(h.con->cursor_x(), kNameColumn + static_cast<int>(c.name.size()));
    EXPECT_EQ(h.con->cursor_y(), 23);
    EXPECT_EQ(h.term.beeps(), 0);
  }
}

TEST(NameEditor, AKeyWithoutACharacterAddsTwo) {
  Harness h;
  Board(h);
  MenuReady(h, From("On Screen", ""));
  h.term.Type("a");
  h.term.Press(kLeft);  // 0, then 75 ('K'), lowered like a letter
  h.term.Type("\r");
  ASSERT_EQ(RunUntilWaiting([&] { FINDUSER(*h.state); }).code, -1);
  // The explicit length keeps the zero byte, which would otherwise end the literal after "A".
  EXPECT_EQ(h.state->USERNAME.str(), std::string("A\0k", 3));
}

TEST(NameEditor, BackspaceWipesTheRemovedCharacter) {
  Harness h;
  Board(h);
  MenuReady(h, From("On Screen", ""));
  h.term.Type("John S\b");
  ASSERT_EQ(RunUntilWaiting([&] { FINDUSER(*h.state); }).code, kWaiting);
  EXPECT_EQ(MenuLine(h, 23), "Enter User Name:  John");
  // MenuLine drops trailing blanks, so only the cursor shows that the blank behind "John" is still
  // part of the name. With no Enter typed, the editor is still waiting and no file is open.
  EXPECT_EQ(h.con->cursor_x(), kNameColumn + 5);
  ExpectNoFileOpen(h);
}

TEST(NameEditor, TheFortiethCharacterEndsTheEntry) {
  Harness h;
  Board(h);
  MenuReady(h, From("On Screen", ""));
  // No Enter is scripted: the fortieth character alone must end the entry and start the search.
  h.term.Type(std::string(45, 'q'));
  ASSERT_EQ(RunUntilWaiting([&] { FINDUSER(*h.state); }).code, -1);
  EXPECT_EQ(h.state->USERNAME.str(), "Q" + std::string(39, 'q'));
  EXPECT_EQ(h.con->ReadKey(), 'q');                        // the 41st is left for the menu
  EXPECT_EQ(h.state->TWUSERS.USERNAME.str(), "Zed Zulu");  // searched, no match
}

TEST(FindUser, Search) {
  struct Case {
    std::string keys;
    std::string shown_name;
    std::string shown_from;
  } cases[] = {
      {"john smith\r", "John Smith", "Harbour Row"},
      {"ann lee\r", "Ann Lee", "Mill Lane"},       // junk behind the length
      {"bob brown\r", "Bob Brown", "first"},       // the first of two
      {"nobody\r", "Zed Zulu", "The Green"},       // no match: the last
      {"ann le\r", "Zed Zulu", "The Green"},       // no prefix match
      {"john smith \r", "Zed Zulu", "The Green"},  // no trimming
      {"\r", "Zed Zulu", "The Green"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    Harness h;
    Board(h);
    // Taken after Board has written the files, to show that a search changes none of them.
    const auto before = Files(h.fs);
    MenuReady(h, From("On Screen", ""));
    h.term.Type(c.keys);
    ASSERT_EQ(RunUntilWaiting([&] { FINDUSER(*h.state); }).code, -1);
    EXPECT_EQ(h.state->TWUSERS.USERNAME.str(), c.shown_name);
    EXPECT_EQ(h.state->TWUSERS.CALLINGFROM.str(), c.shown_from);
    EXPECT_EQ(Files(h.fs), before);
    ExpectNoFileOpen(h);
  }
}

// With no record to read, nothing replaces the user on screen, though the typed name is still
// stored.
TEST(FindUser, EmptyUserFileKeepsTheUserOnScreen) {
  Harness h;
  h.fs.Put("TWUSERS.DAT", Bytes{});
  MenuReady(h, From("On Screen", "here"));
  h.term.Type("x\r");
  ASSERT_EQ(RunUntilWaiting([&] { FINDUSER(*h.state); }).code, -1);
  EXPECT_EQ(h.state->TWUSERS.USERNAME.str(), "On Screen");
  EXPECT_EQ(h.state->USERNAME.str(), "X");
}

TEST(FindUser, ThroughTheMenuTheFoundUserIsShown) {
  Harness h;
  Board(h);
  h.term.Type("fBOB BROWN\r");
  ASSERT_EQ(RunConsole(h).code, kWaiting);
  EXPECT_EQ(LeftLine(h, 2), "  User         :  Bob Brown");
  EXPECT_EQ(LeftLine(h, 3), "  Address      :  first");
  EXPECT_EQ(MenuLine(h, 23), "");
  // The cursor is back behind the menu prompt: column 36 of a window that starts at column 2.
  EXPECT_EQ(h.con->cursor_x(), 37);
}

// A number past the end leaves the last record, while 0 and negative ones read nothing. 65538
// keeps only its low 16 bits, 65538 - 65536 = 2, hence Ann Lee. '$' starts a hexadecimal number,
// empty lines are skipped, and text after the first number is ignored.
TEST(GoToUser, Numbers) {
  struct Case {
    std::string keys;
    std::string shown;  // "On Screen": nothing was read
  } cases[] = {
      {"1\r", "John Smith"},  {"3\r", "Bob Brown"},      {"5\r", "Zed Zulu"},
      {"6\r", "Zed Zulu"},    {"32767\r", "Zed Zulu"},   {"0\r", "On Screen"},
      {"-1\r", "On Screen"},  {"-32768\r", "On Screen"}, {"65538\r", "Ann Lee"},
      {"$4\r", "Bob Brown"},  {"\r\r4\r", "Bob Brown"},  {"  2 9\r", "Ann Lee"},
      {"+1\r", "John Smith"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    Harness h;
    Board(h);
    MenuReady(h, From("On Screen", ""));
    h.term.Type(c.keys);
    ASSERT_EQ(RunUntilWaiting([&] { FINDUSERNUM(*h.state); }).code, -1);
    EXPECT_EQ(h.state->TWUSERS.USERNAME.str(), c.shown);
    ExpectNoFileOpen(h);
  }
}

TEST(GoToUser, PromptAndEcho) {
  Harness h;
  Board(h);
  h.term.Type("u42");
  ASSERT_EQ(RunConsole(h).code, kWaiting);
  EXPECT_EQ(MenuLine(h, 23), "Enter User Number:  42");
  // The prompt's 20 characters start at column 2 and two digits follow: 2 + 20 + 2 = 24.
  EXPECT_EQ(h.con->cursor_x(), 24);
}

// 2147483648 is one more than a signed 32-bit number holds, so it stops the program, whereas 65538
// in the test above is read and then cut to 16 bits.
TEST(GoToUser, TextThatIsNotANumberStops) {
  for (const char* keys : {"Uabc\r", "u12x\r", "u--1\r", "u$\r", "u2147483648\r"}) {
    SCOPED_TRACE(keys);
    Harness h;
    Board(h);
    const auto before = Files(h.fs);
    h.term.Type(keys);
    ProgramEnd end = RunConsole(h);
    EXPECT_EQ(end.code, 106);
    EXPECT_EQ(end.message.rfind("Runtime error 106 at ", 0), 0u) << end.message;
    EXPECT_EQ(Files(h.fs), before);
  }
}

}  // namespace
}  // namespace tw
