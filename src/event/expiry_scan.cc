#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/block_vector.h"
#include "data/guards.h"
#include "data/names.h"
#include "data/number.h"
#include "data/standard_output.h"
#include "data/subscription_dates.h"
#include "event/event.h"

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
                     "change: " +
                     kRecoveryAdvice);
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
// the same records, in the same order, by looking its name up here instead
// of reading the whole file again: the scan costs users + entries rather
// than users x entries. Only what the scan looks at is kept, the name and
// the subscription date, about 25 bytes a user: a board of a million users
// still fits in a few tens of megabytes.
class UserIndex {
 public:
  bool complete = false;

  void Add(const USERS& u) {
    names_.push_back(u.USERNAME.view());
    dates_.push_back(u.SUBSCRIPTIONDATE);
    last_ = u;
  }
  // The first pass reached the end of the file.
  void Finish() {
    index_.Build(names_);
    complete = true;
  }
  // Puts the name and date of each user of the name of `key` (see Key),
  // in file order, into TWUSERS and calls f.
  template <typename F>
  void ForEachNamed(std::uint32_t key, USERS& u, F f) const {
    index_.ForEachFrom(names_, key, [&](std::uint32_t i) {
      u.USERNAME.assign(names_[i]);
      u.SUBSCRIPTIONDATE = dates_[i];
      f();
    });
  }
  // Where the users of the name start in the index, the name's key in
  // the scan's flags; kNone when no user bears it.
  static constexpr std::uint32_t kNone = NameIndex::kNone;
  std::uint32_t Key(std::string_view name) const { return index_.Find(names_, name); }
  // How many users bear the name of the key.
  std::uint32_t Count(std::uint32_t key) const {
    std::uint32_t n = 0;
    index_.ForEachFrom(names_, key, [&](std::uint32_t) { ++n; });
    return n;
  }
  std::uint32_t size() const { return static_cast<std::uint32_t>(index_.size()); }
  // The last record of the file, as the last pass would leave it.
  const USERS& last() const { return last_; }
  bool empty() const { return dates_.empty(); }

 private:
  PackedNames names_;                // every user's name
  BlockVector<std::int32_t> dates_;  // SUBSCRIPTIONDATE
  NameIndex index_;
  USERS last_;
};

// A level that is no number is taken as 0, as always, but a sysop whose
// shell ate "$1" out of "$1F" must be able to see why.
void WarnAboutLevel(const std::string& text) {
  if (ParseNumber(text)) return;
  WriteErrorLine("twrgstr: level \"" + text +
                 "\" is not a number; users whose time is up get level 0");
}

// What the scan put on the two lists, by name, and every entry of the
// register as read. A name on a list is always a user's, so it is kept as
// its UserIndex key: a byte of flags per user and four bytes and a bit per
// entry, where a million entries once took a string each.
enum : std::uint8_t { kRunOut = 1, kNotify = 2, kDue = 4 };
struct ScanNames {
  std::uint8_t entry = 0;           // what EXPIRE and NOTIFY said of this entry
  std::vector<std::uint8_t> flags;  // by key: the lists the name is on
  BlockVector<std::uint32_t> keys;  // each entry's name, as its key
  std::vector<bool> notified;       // each entry's NOTIFIED, as read

  // The entry just judged, whose name has `key`.
  void Judged(std::uint32_t key, bool was_notified) {
    keys.push_back(key);
    notified.push_back(was_notified);
    if (key != UserIndex::kNone) flags[key] |= entry;
    entry = 0;
  }
};
ScanNames g_names;
RunSummary g_run;

// What the passes will do with the lists the scan made: the user rewrite
// puts back every user of a run-out name, the purge drops every entry of
// one, the notice pass writes once to every user of a due name, and the
// marking sets NOTIFIED in every entry left of a notify name.
RunSummary Plan(const ScanNames& n, const UserIndex& users, std::int16_t level) {
  RunSummary r;
  r.level = level;
  for (std::uint32_t key = 0; key < n.flags.size(); ++key) {
    if (n.flags[key] & kRunOut) r.put_back += users.Count(key);
    if (n.flags[key] & kDue) r.notices += users.Count(key);
  }
  for (std::size_t i = 0; i < n.keys.size(); ++i) {
    const std::uint32_t key = n.keys[i];
    const std::uint8_t on = key == UserIndex::kNone ? 0 : n.flags[key];
    if (on & kRunOut) {
      ++r.dropped;
    } else if (!n.notified[i] && (on & kNotify)) {
      ++r.marked;
    }
    if (key == UserIndex::kNone) ++r.no_user;
  }
  return r;
}

}  // namespace

const RunSummary& CurrentRun() { return g_run; }

void EXPIRE(State& s) {
  s.I.Write(s.TWREGISTER);
  g_names.entry |= kRunOut;
}

void NOTIFY(State& s) {
  s.J.Write(s.TWREGISTER);
  g_names.entry |= kNotify;
  if (s.TWREGISTER.NOTIFIED == 0) g_names.entry |= kDue;
}

void SCANEXPIRY(State& s) {
  g_names = {};
  g_run = {};
  s.NEWSECLEVELI = LevelArgument(s.ParamStr(2));
  WarnAboutLevel(s.ParamStr(2));
  s.con.WriteLn("Checking expiration dates for:");
  // The lists of an interrupted run are what finishes it: never made anew.
  RequireNoInterruptedChange(*s.fs);
  RefuseLeftoverRegisterBackup(s);
  // Before the lists exist: a run without a register leaves none behind.
  RequirePresent(*s.fs, kRegisterFile);
  // Sized before the lists exist, as a stop there leaves none behind.
  s.G.Reset();
  RequireWithinLimit(s.G);
  // Leftovers of an earlier run are discarded.
  s.I.Rewrite();
  s.J.Rewrite();
  UserIndex users;
  while (!s.G.Eof()) {
    s.G.Read(s.TWREGISTER);
    if (users.complete) {
      const std::uint32_t key = users.Key(s.TWREGISTER.USERNAME.view());
      users.ForEachNamed(key, s.TWUSERS, [&] { CheckMatchedUser(s); });
      g_names.Judged(key, s.TWREGISTER.NOTIFIED != 0);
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
    g_names.flags.assign(users.size(), 0);
    g_names.Judged(users.Key(s.TWREGISTER.USERNAME.view()), s.TWREGISTER.NOTIFIED != 0);
  }
  if (users.complete && !users.empty()) s.TWUSERS = users.last();
  g_run = Plan(g_names, users, s.NEWSECLEVELI);
  g_names = {};
  s.I.Close();
  s.J.Close();
  s.G.Close();
}

}  // namespace tw
