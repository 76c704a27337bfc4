#include <optional>
#include <string>

#include "event/event.h"
#include "frame/console.h"

namespace tw {
namespace {

// Steps 4 to 10 for the user in TWUSERS, matched by the entry in
// TWREGISTER: each matched user is judged on its own start date.
void CheckSubscription(State& s) {
  s.STARTDATE = Unpack(s.TWUSERS.SUBSCRIPTIONDATE);
  s.ENDDATE = EndDate(s.STARTDATE, s.TWREGISTER.SUBSCRIPTION);
  // Today is read for every user, so a run across midnight judges the
  // later users by the new day.
  TODAY(s);
  if (RunOut(s.ENDDATE, s.YEAR, s.MONTH, s.DAY)) EXPIRE(s);
  s.NOTICEDATE = NoticeDate(s.ENDDATE);
  if (NoticeDue(s.NOTICEDATE, s.YEAR, s.MONTH, s.DAY)) NOTIFY(s);
}

// TWRUNOUT.JVB is also the name under which the console keeps the register
// while it rewrites it. One left behind by an interrupted console command
// may be the only complete copy of the register, and creating the run-out
// list over it would lose it: a non-empty one stops the run like any
// leftover backup. An empty one holds nothing and is simply reused.
void RefuseLeftoverRegisterBackup(State& s) {
  if (!s.fs->Exists(s.I.DiskName())) return;
  s.I.Reset();
  bool empty = s.I.Eof();
  s.I.Close();
  if (!empty) RuntimeError(5, Place::Here());
}

}  // namespace

std::int16_t LevelArgument(std::string_view text) {
  std::optional<std::int32_t> v = ParseNumber(text);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(v.value_or(0)));
}

DATETIME EndDate(const DATETIME& start, std::uint16_t years) {
  DATETIME end = start;
  end.YEAR = static_cast<std::uint16_t>(end.YEAR + years);
  return end;
}

bool RunOut(const DATETIME& end, std::uint16_t year, std::uint16_t month, std::uint16_t day) {
  if (end.YEAR < year) return true;
  if (end.YEAR == year && end.MONTH < month) return true;
  return end.YEAR == year && end.MONTH == month && end.DAY < day;
}

DATETIME NoticeDate(const DATETIME& end) {
  DATETIME notice = end;
  if (notice.MONTH == 1) {
    notice.YEAR = static_cast<std::uint16_t>(notice.YEAR - 1);
    notice.MONTH = 12;
  } else {
    notice.MONTH = static_cast<std::uint16_t>(notice.MONTH - 1);
  }
  return notice;
}

bool NoticeDue(const DATETIME& notice, std::uint16_t year, std::uint16_t month, std::uint16_t day) {
  if (notice.YEAR != year) return false;
  if (month > notice.MONTH) return true;
  return month == notice.MONTH && day >= notice.DAY;
}

void EXPIRE(State& s) { s.I.Write(s.TWREGISTER); }

void NOTIFY(State& s) { s.J.Write(s.TWREGISTER); }

void SCANEXPIRY(State& s) {
  s.NEWSECLEVELI = LevelArgument(s.ParamStr(2));
  s.con.WriteLn("Checking expiration dates for:");
  RefuseLeftoverRegisterBackup(s);
  // Leftovers of an earlier run are discarded.
  s.I.Rewrite();
  s.J.Rewrite();
  s.G.Reset();
  while (!s.G.Eof()) {
    s.G.Read(s.TWREGISTER);
    s.F.Reset();
    while (!s.F.Eof()) {
      s.F.Read(s.TWUSERS);
      if (!SameName(s.TWUSERS.USERNAME, s.TWREGISTER.USERNAME)) continue;
      // The name as glyphs: a CR or LF typed into it must not split the
      // line or hide the name in a log.
      s.con.Write("   ");
      s.con.WriteGlyphs(s.TWUSERS.USERNAME.view());
      s.con.WriteLn();
      CheckSubscription(s);
    }
    s.F.Close();
  }
  s.I.Close();
  s.J.Close();
  s.I.Reset();
  s.G.Close();
}

}  // namespace tw
