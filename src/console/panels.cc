#include "console/panels.h"

#include <string>
#include <string_view>

#include "data/board_files.h"
#include "data/file_system.h"
#include "data/lost_register.h"
#include "data/runtime_error.h"

namespace tw {
namespace {

constexpr int kBlack = 0, kBlue = 1, kMagenta = 5, kYellow = 14, kWhite = 15;
constexpr std::size_t kShownNameChars = 19;

// One 80-character row of the frame: an end, 78 fill characters, an end.
std::string FrameLine(char left, char fill, char right) {
  return left + std::string(78, fill) + right;
}

void WriteFrame(Console& con) {
  con.Write(FrameLine('\xC9', '\xCD', '\xBB'));
  const std::string side = FrameLine('\xBA', ' ', '\xBA');
  for (int i = 0; i < 10; ++i) con.Write(side);
  con.Write(FrameLine('\xC7', '\xC4', '\xB6'));
  for (int i = 0; i < 11; ++i) con.Write(side);
  // The 80th character of the bottom row moves the cursor to row 25,
  // which is inside the window: nothing scrolls.
  con.Write(FrameLine('\xC8', '\xCD', '\xBC'));
}

void WriteDate(Console& con, const DATETIME& d) {
  con.WriteInt(d.MONTH);
  con.Write("/");
  con.WriteInt(d.DAY);
  con.Write("/");
  con.WriteInt(d.YEAR);
}

void TextLine(Console& con, std::string_view label, std::string_view value) {
  con.Write(label);
  con.WriteGlyphs(value);
  con.WriteLn();
}

void NumberLine(Console& con, std::string_view label, long value) {
  con.Write(label);
  con.WriteInt(value);
  con.WriteLn();
}

void WriteLeftPanel(State& s) {
  Console& con = s.con;
  const USERS& u = s.TWUSERS;
  con.Window(2, 2, 39, 12);
  con.TextColor(kWhite);
  if (u.SUBSCRIPTIONDATE != 0) con.TextColor(kYellow);
  TextLine(con, "  User         :  ", u.USERNAME.view().substr(0, kShownNameChars));
  con.TextColor(kWhite);
  TextLine(con, "  Address      :  ", u.CALLINGFROM.view().substr(0, kShownNameChars));
  TextLine(con, "  Password     :  ", std::string(u.PASSWORD.size(), '*'));
  TextLine(con, "  Phone No.    :  ", u.PHONENUMBER.view());
  TextLine(con, "  Birth Date   :  ", u.BIRTHDATE.view());
  NumberLine(con, "  Time Left    :  ", u.TIMELEFT);
  TextLine(con, "  LastCall     :  ", u.TIMEDATE.view());
  NumberLine(con, "  Times on     :  ", u.TIMESON);
  NumberLine(con, "  Uploads      :  ", u.UPLOADS);
  TextLine(con, "  Original log :  ", u.FIRSTLOGDATE.view());
}

void WriteRightPanel(State& s) {
  Console& con = s.con;
  const USERS& u = s.TWUSERS;
  con.Window(40, 2, 79, 12);
  // The start is unpacked for every user, also one without a subscription
  // date (1980, month 0, day 0): the end-date scan then works from this
  // user's own record, never from a start left by another user.
  s.STARTDATE = Unpack(u.SUBSCRIPTIONDATE);
  if (u.SUBSCRIPTIONDATE == 0) {
    con.WriteLn("  Subscription      :  N/A");
  } else {
    con.TextColor(kYellow);
    con.Write("  Subscription      :  ");
    WriteDate(con, s.STARTDATE);
    con.WriteLn();
    con.TextColor(kWhite);
  }
  con.TextColor(kWhite);
  NumberLine(con, "  Last File Area    :  ", u.LAST_F_AREA);
  NumberLine(con, "  Msg Conference    :  ", u.LAST_M_CONF);
  NumberLine(con, "  Security Level    :  ", u.SECURITYLEVEL);
  NumberLine(con, "  K Uploaded        :  ", u.TOTALUK);
  NumberLine(con, "  K Downloaded      :  ", u.TOTALDK);
  con.Write("  Expert Mode       :  ");
  con.WriteBool(u.XPERT != 0);
  con.WriteLn();
  NumberLine(con, "  Downloads         :  ", u.DOWNLOADS);
  con.WriteLn(u.ALLOWPURGE == 1 ? "  Purge Allowed     :  Yes" : "  Purge Allowed     :  No");
}

// The last entry of the user's name in file order decides the end.
void EndDateScan(State& s) {
  {
    // The first screen is the first read of the register, and a board
    // without one is a new one or one that lost it: the stop of the open
    // (its number and place unchanged) says which, and what to do.
    AtStop hint([&s] {
      std::string disk;
      if (ResolveName(*s.fs, kRegisterFile, &disk) != 0 || s.fs->KindOf(disk) != FileKind::kNone) {
        return;
      }
      SetDiagnostic(LastDiagnostic() + "; " + MissingRegisterAdvice(*s.fs));
    });
    s.G.Reset();
  }
  s.ENDDATE.YEAR = 0;
  while (!s.G.Eof()) {
    s.G.Read(s.TWREGISTER);
    if (SameName(s.TWREGISTER.USERNAME, s.TWUSERS.USERNAME)) {
      s.ENDDATE = s.STARTDATE;
      s.ENDDATE.YEAR = static_cast<std::uint16_t>(s.ENDDATE.YEAR + s.TWREGISTER.SUBSCRIPTION);
    }
  }
  s.G.Close();
}

void WriteEndLine(State& s) {
  Console& con = s.con;
  if (s.ENDDATE.YEAR == 0) {
    con.WriteLn("  Subscription ends :  N/A");
    return;
  }
  con.TextColor(kYellow);
  con.Write("  Subscription ends :  ");
  WriteDate(con, s.ENDDATE);
  con.WriteLn();
  con.TextColor(kWhite);
}

}  // namespace

void WriteMenu(State& s) {
  Console& con = s.con;
  con.ClrScr();
  con.WriteLn("                      JVB's Tarnwick! Subscription Manager");
  con.WriteLn();
  con.WriteLn("  F . . Find User");
  con.WriteLn("  S . . Subscribe User");
  con.WriteLn("  C . . Change Subscription");
  con.WriteLn("  K . . Kill Subscription");
  con.WriteLn("  U . . Go to User #");
  con.WriteLn("  X . . Exit to DOS");
  con.WriteLn();
  con.Write("     Press the key of your choice: ");
}

void FullRedraw(State& s) {
  Console& con = s.con;
  con.Window(1, 1, 80, 25);
  con.TextBackground(kBlue);
  con.TextColor(kMagenta);
  con.ClrScr();
  WriteFrame(con);
  con.Window(1, 25, 80, 25);
  con.TextBackground(kBlack);
  con.ClrScr();
  con.TextBackground(kBlue);
  WriteLeftPanel(s);
  WriteRightPanel(s);
  EndDateScan(s);
  WriteEndLine(s);
  con.Window(2, 13, 79, 23);
  WriteMenu(s);
}

}  // namespace tw
