#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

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
  if (!empty) {
    RuntimeError(5, Place::Here(),
                 "cannot create the run-out list " + s.I.name() + ": " + s.I.name() +
                     " is not empty; it may be the register's backup left by an interrupted "
                     "change, see \"Errors and recovery\" in the README");
  }
}

// The name line, then the dates of the user in TWUSERS.
void CheckMatchedUser(State& s) {
  // The name as glyphs: a CR or LF typed into it must not split the
  // line or hide the name in a log.
  s.con.Write("   ");
  s.con.WriteGlyphs(s.TWUSERS.USERNAME.view());
  s.con.WriteLn();
  CheckSubscription(s);
}

// The user file as the first register entry's pass read it from disk.
// Nothing writes the file while the scan runs, so each later entry finds
// the same records, in the same order, by looking its name up here
// instead of reading the whole file again: the scan costs users + entries
// rather than users x entries. A board too large to hold is read again
// for every entry.
class UserFileCopy {
 public:
  bool complete = false;

  void Add(const USERS& u) {
    if (too_large_) return;
    if (users_.size() == kMaxUsers) {
      too_large_ = true;
      users_ = {};
      return;
    }
    users_.push_back(u);
  }
  // The first pass reached the end of the file.
  void Finish() {
    if (too_large_ || complete) return;
    for (std::size_t i = 0; i < users_.size(); ++i) {
      by_name_[users_[i].USERNAME.str()].push_back(i);
    }
    complete = true;
  }
  // The records of the name, in file order.
  std::vector<const USERS*> Named(std::string_view name) const {
    std::vector<const USERS*> found;
    auto it = by_name_.find(std::string(name));
    if (it != by_name_.end()) {
      for (std::size_t i : it->second) found.push_back(&users_[i]);
    }
    return found;
  }
  bool empty() const { return users_.empty(); }
  const USERS& last() const { return users_.back(); }

 private:
  static constexpr std::size_t kMaxUsers = 200000;  // about 63 MB
  std::vector<USERS> users_;
  bool too_large_ = false;
  std::unordered_map<std::string, std::vector<std::size_t>> by_name_;
};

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
  UserFileCopy users;
  while (!s.G.Eof()) {
    s.G.Read(s.TWREGISTER);
    if (users.complete) {
      for (const USERS* u : users.Named(s.TWREGISTER.USERNAME.view())) {
        s.TWUSERS = *u;
        CheckMatchedUser(s);
      }
      continue;
    }
    s.F.Reset();
    while (!s.F.Eof()) {
      s.F.Read(s.TWUSERS);
      users.Add(s.TWUSERS);
      if (SameName(s.TWUSERS.USERNAME, s.TWREGISTER.USERNAME)) CheckMatchedUser(s);
    }
    s.F.Close();
    users.Finish();
  }
  if (users.complete && !users.empty()) s.TWUSERS = users.last();
  s.I.Close();
  s.J.Close();
  s.I.Reset();
  s.G.Close();
}

}  // namespace tw
