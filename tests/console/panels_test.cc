// The sysop screen: frame, panels, colours, the end-date scan and the
// failures of the first screen.
#include <climits>

#include "console/console_fixture.h"

namespace tw {
namespace {

// Gives the numeric fields different values (61, 42, 12, 3, 7, 3400, 21000, 80), so a panel line
// that reads the wrong field shows up in the row-by-row test. Keep them distinct when adding a
// field. The 7-letter password is what yields the 7 asterisks expected there.
USERS FullUser() {
  USERS u = MakeUser("John Smith", 50, Stamp(2026, 1, 15));
  u.CALLINGFROM.assign("Harbour Row");
  u.PASSWORD.assign("letmein");
  u.TIMEDATE.assign("12-20-26 21:14");
  u.PHONENUMBER.assign("555-0100");
  u.BIRTHDATE.assign("04-01-70");
  u.FIRSTLOGDATE.assign("03-15-24");
  u.TIMELEFT = 61;
  u.TIMESON = 42;
  u.UPLOADS = 12;
  u.LAST_F_AREA = 3;
  u.LAST_M_CONF = 7;
  u.TOTALUK = 3400;
  u.TOTALDK = 21000;
  u.DOWNLOADS = 80;
  u.ALLOWPURGE = 1;
  return u;
}

// Cuts as well as fills: a text longer than `width` loses its tail without a word, so an expected
// row that is too long is compared in its shortened form.
std::string Pad(std::string s, std::size_t width) {
  s.resize(width, ' ');
  return s;
}
// One border byte, 38 columns for the left panel (screen columns 2 to 39), 40 for the right (40 to
// 79) and the closing border make the 80 columns of a row. LeftLine and RightLine read the same
// two ranges.
std::string PanelRow(const std::string& left, const std::string& right) {
  return "\xBA" + Pad(left, 38) + Pad(right, 40) + "\xBA";
}
std::string MenuRow(const std::string& text) { return "\xBA" + Pad(text, 78) + "\xBA"; }

// Both ends of the range are included. The ASSERT leaves only this helper, at the first wrong
// column, so a bad range gives one failure instead of dozens and the calling test goes on with its
// next check.
void ExpectAttr(const Harness& h, int y, int x1, int x2, std::uint8_t attr) {
  for (int x = x1; x <= x2; ++x) {
    ASSERT_EQ(AttrAt(h, x, y), attr) << "column " << x << " row " << y;
  }
}

TEST(SysopScreen, FirstScreenRowByRow) {
  Harness h;
  USERS second = MakeUser("Ann Lee");
  h.SetUsers({FullUser(), second});
  // The second entry belongs to another user and lasts 4 years. If the scan took it by mistake,
  // the end would read 1/15/2030 instead of 1/15/2027.
  h.SetRegister({MakeEntry("John Smith", 1), MakeEntry("Ann Lee", 4)});
  EXPECT_EQ(RunConsole(h).code, kWaiting);

  const std::string top = "\xC9" + std::string(78, '\xCD') + "\xBB";
  const std::string sep = "\xC7" + std::string(78, '\xC4') + "\xB6";
  const std::string bottom = "\xC8" + std::string(78, '\xCD') + "\xBC";
  // The list is zero-based while screen rows start at 1, so row y is rows[y - 1]: the panels fill
  // rows 2 to 11, the separator is row 12, the menu is rows 13 to 23, and row 25 stays blank below
  // the frame.
  const std::vector<std::string> rows = {
      top,
      PanelRow("  User         :  John Smith", "  Subscription      :  1/15/2026"),
      PanelRow("  Address      :  Harbour Row", "  Last File Area    :  3"),
      PanelRow("  Password     :  *******", "  Msg Conference    :  7"),
      PanelRow("  Phone No.    :  555-0100", "  Security Level    :  50"),
      PanelRow("  Birth Date   :  04-01-70", "  K Uploaded        :  3400"),
      PanelRow("  Time Left    :  61", "  K Downloaded      :  21000"),
      PanelRow("  LastCall     :  12-20-26 21:14", "  Expert Mode       :  FALSE"),
      PanelRow("  Times on     :  42", "  Downloads         :  80"),
      PanelRow("  Uploads      :  12", "  Purge Allowed     :  Yes"),
      PanelRow("  Original log :  03-15-24", "  Subscription ends :  1/15/2027"),
      sep,
      MenuRow("                      JVB's Tarnwick! Subscription Manager"),
      MenuRow(""),
      MenuRow("  F . . Find User"),
      MenuRow("  S . . Subscribe User"),
      MenuRow("  C . . Change Subscription"),
      MenuRow("  K . . Kill Subscription"),
      MenuRow("  U . . Go to User #"),
      MenuRow("  X . . Exit to DOS"),
      MenuRow(""),
      MenuRow("     Press the key of your choice: "),
      MenuRow(""),
      bottom,
      std::string(80, ' '),
  };
  for (int y = 1; y <= 25; ++y) EXPECT_EQ(h.con->screen().Row(y), rows[y - 1]) << "row " << y;

  // The prompt text is 35 characters long with its trailing blank and starts in column 2, so it
  // ends in column 36 and the cursor rests in 37.
  EXPECT_EQ(h.con->cursor_x(), 37);
  EXPECT_EQ(h.con->cursor_y(), 22);
  // One draw, made when the console waited for its first key.
  EXPECT_EQ(h.term.draws(), 1);
  ExpectNoFileOpen(h);
}

TEST(SysopScreen, Colours) {
  Harness h;
  h.SetUsers({FullUser()});
  h.SetRegister({MakeEntry("John Smith", 1)});
  RunConsole(h);
  for (int y : {1, 12, 24}) ExpectAttr(h, y, 1, 80, kMagentaOnBlue);
  for (int y = 2; y <= 23; ++y) {
    EXPECT_EQ(AttrAt(h, 1, y), kMagentaOnBlue);
    EXPECT_EQ(AttrAt(h, 80, y), kMagentaOnBlue);
  }
  // The mask keeps the background bits of the attribute alone. The foreground of the row below the
  // frame is left open, since blanks do not show it.
  for (int x = 1; x <= 80; ++x) EXPECT_EQ(AttrAt(h, x, 25) & 0x70, 0) << x;  // black
  // The written text of a subscribed user: yellow User, Subscription and
  // Subscription ends lines, white for the rest; blanks keep the frame's.
  ExpectAttr(h, 2, 2, 29, kYellowOnBlue);
  // The label takes 18 columns and "John Smith" 10, so the written text ends in column 29. From
  // column 30 on, the panel still has the colour the frame was drawn in.
  ExpectAttr(h, 2, 30, 39, kMagentaOnBlue);
  // Only the 18 label columns are checked here, because the values behind them differ in length
  // from row to row.
  for (int y = 3; y <= 11; ++y) ExpectAttr(h, y, 2, 4 + 15, kWhiteOnBlue);
  ExpectAttr(h, 2, 40, 40 + 31, kYellowOnBlue);
  // The label fills columns 40 to 62. Column 63 is the first character of the value, which even
  // the shortest one, "3", has.
  for (int y = 3; y <= 10; ++y) ExpectAttr(h, y, 40, 40 + 23, kWhiteOnBlue);
  ExpectAttr(h, 11, 40, 40 + 31, kYellowOnBlue);
  // Unlike the panels, the menu window is white on blue across its full width, blanks included.
  for (int y = 13; y <= 23; ++y) ExpectAttr(h, y, 2, 79, kWhiteOnBlue);
}

// The User line and both subscription lines, by what the user record and
// the register hold.
TEST(SysopScreen, SubscriptionLines) {
  // The start line and the end line are decided separately. The start is N/A only when the whole
  // 32-bit date is 0; the end needs an entry of the same name and a year sum other than 0. Years
  // are added to the unpacked year in 16 bits with day and month left alone: 2016 + 63520 = 65536
  // wraps to 0 and shows N/A, while a zero date unpacks to 0/0/1980, so 2 years give 0/0/1982.
  struct Case {
    const char* what;
    std::int32_t subdate;
    std::vector<REGISTRATION> reg;
    // Follows the start date and not the register: a user with an entry but no date stays white
    // here although the end line turns yellow.
    std::uint8_t user_attr;
    std::string start;
    std::uint8_t start_attr;
    std::string end;
    std::uint8_t end_attr;
  } cases[] = {
      {"no date, no entry", 0, {}, kWhiteOnBlue, "N/A", kWhiteOnBlue, "N/A", kWhiteOnBlue},
      {"date, no entry",
       Stamp(2026, 1, 15),
       {MakeEntry("Ann Lee", 3)},
       kYellowOnBlue,
       "1/15/2026",
       kYellowOnBlue,
       "N/A",
       kWhiteOnBlue},
      {"the last matching entry decides",
       Stamp(2026, 1, 15),
       {MakeEntry("John Smith", 1), MakeEntry("Ann Lee", 7), MakeEntry("John Smith", 3)},
       kYellowOnBlue,
       "1/15/2026",
       kYellowOnBlue,
       "1/15/2029",
       kYellowOnBlue},
      {"names match case-sensitively",
       Stamp(2026, 1, 15),
       {MakeEntry("john smith", 1)},
       kYellowOnBlue,
       "1/15/2026",
       kYellowOnBlue,
       "N/A",
       kWhiteOnBlue},
      {"29 February",
       Stamp(2024, 2, 29),
       {MakeEntry("John Smith", 1)},
       kYellowOnBlue,
       "2/29/2024",
       kYellowOnBlue,
       "2/29/2025",
       kYellowOnBlue},
      {"0 years",
       Stamp(1980, 3, 1),
       {MakeEntry("John Smith", 0)},
       kYellowOnBlue,
       "3/1/1980",
       kYellowOnBlue,
       "3/1/1980",
       kYellowOnBlue},
      {"only the time half set",
       0x0421,
       {},
       kYellowOnBlue,
       "0/0/1980",
       kYellowOnBlue,
       "N/A",
       kWhiteOnBlue},
      // Computed from this user's own zero date, as the expiry run does.
      {"no date but an entry",
       0,
       {MakeEntry("John Smith", 2)},
       kWhiteOnBlue,
       "N/A",
       kWhiteOnBlue,
       "0/0/1982",
       kYellowOnBlue},
      {"years wrap to 0",
       Stamp(2016, 5, 6),
       {MakeEntry("John Smith", 65536 - 2016)},
       kYellowOnBlue,
       "5/6/2016",
       kYellowOnBlue,
       "N/A",
       kWhiteOnBlue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    h.SetUsers({MakeUser("John Smith", 50, c.subdate)});
    h.SetRegister(c.reg);
    ASSERT_EQ(RunConsole(h).code, kWaiting);
    EXPECT_EQ(LeftLine(h, 2), "  User         :  John Smith");
    EXPECT_EQ(AttrAt(h, 2, 2), c.user_attr);
    // The name starts in column 20, so column 27 lies inside it, while column 2 lies in the label.
    // Together they show that label and value share one colour; columns 40 and 63 do the same for
    // the right panel.
    EXPECT_EQ(AttrAt(h, 27, 2), c.user_attr);
    EXPECT_EQ(RightLine(h, 2), "  Subscription      :  " + c.start);
    EXPECT_EQ(AttrAt(h, 40, 2), c.start_attr);
    EXPECT_EQ(AttrAt(h, 63, 2), c.start_attr);
    EXPECT_EQ(RightLine(h, 11), "  Subscription ends :  " + c.end);
    EXPECT_EQ(AttrAt(h, 40, 11), c.end_attr);
    EXPECT_EQ(AttrAt(h, 63, 11), c.end_attr);
  }
}

// The cases also fix how flag bytes are read: XPERT counts as TRUE for 2 as well as 1, whereas
// ALLOWPURGE means Yes for exactly 1 and No for 2. Names and addresses are cut to 19 characters,
// which with the 18-column label stays one short of the panel's 38 columns.
TEST(SysopScreen, FieldFormats) {
  struct Case {
    const char* what;
    void (*change)(USERS&);
    int row;
    bool left;
    std::string text;
  } cases[] = {
      {"long name cut to 19", [](USERS& u) { u.USERNAME.assign("Bartholomew Fitzgerald-Hume"); }, 2,
       true, "  User         :  Bartholomew Fitzger"},
      {"long address cut to 19",
       [](USERS& u) { u.CALLINGFROM.assign("123456789012345678901234567890"); }, 3, true,
       "  Address      :  1234567890123456789"},
      {"password masked", [](USERS& u) { u.PASSWORD.assign("abcdef"); }, 4, true,
       "  Password     :  ******"},
      {"empty password", [](USERS& u) { u.PASSWORD.assign(""); }, 4, true, "  Password     :"},
      {"negative 16-bit", [](USERS& u) { u.TIMELEFT = -5; }, 7, true, "  Time Left    :  -5"},
      {"negative 32-bit", [](USERS& u) { u.UPLOADS = INT32_MIN; }, 10, true,
       "  Uploads      :  -2147483648"},
      {"level", [](USERS& u) { u.SECURITYLEVEL = -32768; }, 5, false,
       "  Security Level    :  -32768"},
      {"XPERT 0", [](USERS& u) { u.XPERT = 0; }, 8, false, "  Expert Mode       :  FALSE"},
      {"XPERT 2", [](USERS& u) { u.XPERT = 2; }, 8, false, "  Expert Mode       :  TRUE"},
      {"ALLOWPURGE 1", [](USERS& u) { u.ALLOWPURGE = 1; }, 10, false, "  Purge Allowed     :  Yes"},
      {"ALLOWPURGE 2", [](USERS& u) { u.ALLOWPURGE = 2; }, 10, false, "  Purge Allowed     :  No"},
      {"ALLOWPURGE 0", [](USERS& u) { u.ALLOWPURGE = 0; }, 10, false, "  Purge Allowed     :  No"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    USERS u = FullUser();
    // Applied to a fresh FullUser in every round, so a case changes one field and leaves nothing
    // behind for the next.
    c.change(u);
    h.SetUsers({u});
    h.SetRegister({});
    ASSERT_EQ(RunConsole(h).code, kWaiting);
    EXPECT_EQ(c.left ? LeftLine(h, c.row) : RightLine(h, c.row), c.text);
  }
}

// Every field at its longest: each line stays on its own row.
TEST(SysopScreen, LongestValuesDoNotWrap) {
  Harness h;
  USERS u = MakeUser(std::string(30, 'N'), INT16_MIN, -1);
  u.CALLINGFROM.assign(std::string(30, 'A'));
  u.PASSWORD.assign(std::string(14, 'p'));
  u.PHONENUMBER.assign(std::string(12, '5'));
  u.BIRTHDATE.assign(std::string(8, 'b'));
  u.TIMEDATE.assign(std::string(14, 't'));
  u.FIRSTLOGDATE.assign(std::string(8, 'f'));
  u.TIMELEFT = u.TIMESON = u.LAST_F_AREA = u.LAST_M_CONF = INT16_MIN;
  u.UPLOADS = u.DOWNLOADS = u.TOTALUK = u.TOTALDK = INT32_MIN;
  h.SetUsers({u});
  // The entry carries the full 30-letter name, so the end date below appears only if the match
  // uses the stored name and not the 19 letters on screen.
  h.SetRegister({MakeEntry(std::string(30, 'N'), 65535)});
  ASSERT_EQ(RunConsole(h).code, kWaiting);
  EXPECT_EQ(LeftLine(h, 2), "  User         :  " + std::string(19, 'N'));
  EXPECT_EQ(LeftLine(h, 4), "  Password     :  " + std::string(14, '*'));
  EXPECT_EQ(LeftLine(h, 8), "  LastCall     :  " + std::string(14, 't'));
  EXPECT_EQ(LeftLine(h, 11), "  Original log :  ffffffff");
  // -1 unpacks to month 15, day 31, year 2107; 65535 years wrap to 2106.
  EXPECT_EQ(RightLine(h, 2), "  Subscription      :  15/31/2107");
  EXPECT_EQ(RightLine(h, 7), "  K Downloaded      :  -2147483648");
  EXPECT_EQ(RightLine(h, 11), "  Subscription ends :  15/31/2106");
  EXPECT_EQ(h.con->screen().Row(12)[1], '\xC4');  // the separator is untouched
}

TEST(SysopScreen, ControlBytesInFieldsAreGlyphs) {
  Harness h;
  const std::string name = "A\rB\nC\bD\aE\x1b";
  USERS u = MakeUser(name);
  u.CALLINGFROM.assign("\n\n\n");
  h.SetUsers({u});
  h.SetRegister({});
  ASSERT_EQ(RunConsole(h).code, kWaiting);
  // The label's 18 columns and the 10 bytes of the name fill columns 2 to 29 exactly: each control
  // byte takes one cell and moves nothing.
  EXPECT_EQ(ScreenText(h, 2, 2, 29), "  User         :  " + name);
  EXPECT_EQ(ScreenText(h, 3, 2, 22), "  Address      :  \n\n\n");
  // Three line feeds were written in the row above. The password line still being in row 4 shows
  // that they did not push the text down.
  EXPECT_EQ(LeftLine(h, 4), "  Password     :  ******");
  EXPECT_EQ(h.term.beeps(), 0);
}

TEST(SysopScreen, AResizeRedrawsFromTheModelAlone) {
  Harness h;
  h.SetUsers({FullUser()});
  h.SetRegister({});
  ASSERT_EQ(RunConsole(h).code, kWaiting);
  const std::uint64_t ops = h.fs.ops();
  const int full = h.term.full_draws();
  h.term.PressResize();
  // The resize is handled while the console waits for a key, so a read is needed to trigger the
  // redraw. With no key scripted, the read then ends as kWaiting.
  EXPECT_EQ(RunUntilWaiting([&] { h.con->ReadKey(); }).code, kWaiting);
  EXPECT_EQ(h.term.full_draws(), full + 1);
  EXPECT_EQ(h.fs.ops(), ops);  // no file is read for it
  EXPECT_EQ(LeftLine(h, 2), "  User         :  John Smith");
}

TEST(SysopScreen, FailuresOfTheFirstScreen) {
  struct Case {
    const char* what;
    void (*setup)(Harness&);
    int code;
    // False for the two user file failures, which stop the console before it draws anything; true
    // for the register failures, which come after the panels are filled.
    bool frame_drawn;
    // The sysop's line, in full; "" for not checked here.
    std::string diagnostic = "";
  } cases[] = {
      {"empty user file", [](Harness& h) { h.fs.Put("TWUSERS.DAT", Bytes{}); }, 100, false},
      {"missing user file", [](Harness& h) { h.fs.Put("X", Bytes{}); }, 2, false},
      // Users with start dates had entries: the register was lost.
      {"missing register",
       [](Harness& h) {
         // Two of the three users have a start date, and Ann Lee has none; that is the count of 2
         // in the expected line.
         h.SetUsers({FullUser(), MakeUser("Ann Lee"), MakeUser("Bo Dahl", 10, Stamp(2025, 3, 1))});
       },
       2, true,
       "cannot open REGISTER.DAT: no such file; 2 users have a subscription start date, so the "
       "register is lost, not new: restore REGISTER.DAT from a backup (an empty one would leave "
       "their subscriptions without an end)"},
      {"missing register of a new board",
       [](Harness& h) {
         USERS u = FullUser();
         u.SUBSCRIPTIONDATE = 0;
         h.SetUsers({u, MakeUser("Ann Lee")});
       },
       2, true,
       "cannot open REGISTER.DAT: no such file; no user has a subscription start date, so this "
       "is a new board: it starts with an empty one: touch REGISTER.DAT"},
      // The hint is for a register that is not there, not one that cannot
      // be listed.
      {"register unlisted",
       [](Harness& h) {
         // The register exists only in lower case, so finding it takes a directory listing. The
         // hook is set after the files are in place and fails that listing alone, which must give
         // 5 and not the 2 of a missing file.
         h.SetUsers({FullUser()});
         h.fs.Put("register.dat", RegisterBytes({}));
         h.fs.before_op = [](FsOp op, const std::string&) { return op == FsOp::kList ? 5 : 0; };
       },
       5, true},
      {"partial register",
       [](Harness& h) {
         h.SetUsers({FullUser()});
         Bytes reg = RegisterBytes({MakeEntry("John Smith", 1)});
         // resize appends ten zero bytes behind one whole entry. The scan has to stop with 100 at
         // this short tail instead of taking it for the end of the file.
         reg.resize(reg.size() + 10);
         h.fs.Put("REGISTER.DAT", reg);
       },
       100, true},
      {"read-only register",
       [](Harness& h) {
         h.SetUsers({FullUser()});
         h.SetRegister({});
         h.fs.SetReadOnly("REGISTER.DAT", true);
       },
       5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    c.setup(h);
    const auto before = Files(h.fs);
    ProgramEnd end = RunConsole(h);
    ExpectRuntimeError(end, c.code);
    if (!c.diagnostic.empty()) {
      EXPECT_EQ(end.diagnostic, c.diagnostic);
    }
    // Checked in both directions for every case: advice to create an empty register must appear
    // for a new board and nowhere else, as it would hide a lost register. The std::string makes
    // this a comparison of text, not of pointers.
    EXPECT_EQ(end.diagnostic.find("touch") != std::string::npos,
              c.what == std::string("missing register of a new board"))
        << end.diagnostic;
    EXPECT_EQ(Files(h.fs), before);
    if (c.frame_drawn) {
      // Everything but the end line and the menu is on screen.
      EXPECT_EQ(LeftLine(h, 11), "  Original log :  03-15-24");
      EXPECT_EQ(RightLine(h, 10), "  Purge Allowed     :  Yes");
      // Stays empty even for the partial register, whose first entry matches the user: the end is
      // written only once the scan has got through the whole file.
      EXPECT_EQ(RightLine(h, 11), "");
      EXPECT_EQ(MenuLine(h, 13), "");
    } else {
      EXPECT_EQ(h.con->screen().Row(1), std::string(80, ' '));
    }
  }
}

}  // namespace
}  // namespace tw
