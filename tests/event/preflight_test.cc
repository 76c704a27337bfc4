// The event run's pre-flight: every condition that a later pass would stop
// on stops the run before its first change, with that pass's number, and
// leaves every file as it was, the two lists of the run gone.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "event/event_fixture.h"

namespace tw {
namespace {

// Copies the whole in-memory disk, names and bytes, so that two calls can be compared with ==. The
// comparison fails when a byte changed, a file went missing or a file was added, which is how a
// list left behind by the run shows up.
std::map<std::string, Bytes> Files(const MemFileSystem& fs) {
  std::map<std::string, Bytes> files;
  for (const auto& name : fs.Names()) files[name] = *fs.Get(name);
  return files;
}

// The same register bytes are planted under both backup names. A user backup made of register
// records will do, because the tests look only at whether the name is taken and whether the bytes
// stay as they were.
const Bytes kLeftover = RegisterBytes({MakeEntry("Old", 1)});

// Amy ran out, Bo is due; `due_only` leaves Amy out.
void Board(EventBoard& b, bool due_only = false, std::uint8_t bo_notified = 0) {
  // Bo is in both variants, with `bo_notified` written into his register entry. Users and entries
  // are built side by side because each entry refers to a user by name.
  std::vector<USERS> users = {MakeUser("Bo", 50, Stamp(2026, 1, 10))};
  std::vector<REGISTRATION> entries = {MakeEntry("Bo", 1, 50, bo_notified)};
  if (!due_only) {
    users.push_back(MakeUser("Amy", 60, Stamp(2020, 1, 1)));
    entries.push_back(MakeEntry("Amy", 1));
  }
  b.h.SetUsers(users);
  b.h.SetRegister(entries);
}

TEST(EventPreflight, EachConditionStopsWithItsNumberAndChangesNothing) {
  using Setup = std::function<void(EventBoard&)>;
  // `put` and `erase` do nothing to a board themselves: they return a step to be run later on the
  // board of the case. The name is captured by value, since the outer parameter is gone by the
  // time the step runs.
  auto put = [](const char* name) { return [=](EventBoard& b) { b.h.fs.Put(name, kLeftover); }; };
  auto erase = [](const char* name) { return [=](EventBoard& b) { b.h.fs.Erase(name); }; };
  // Joins two steps into one, x before y, for the cases where two conditions hold at once. Both
  // are copied into the result, so temporaries such as put("TWUSERS.JVB") may be passed.
  auto both = [](Setup x, Setup y) {
    return [=](EventBoard& b) {
      x(b);
      y(b);
    };
  };
  const Setup none = [](EventBoard&) {};
  // `code` is the number of the pass expected to stop the run: 5 for a backup name already taken,
  // 2 for a file that cannot be opened, 3 for the notice directory. `due_only` decides whether Amy
  // is there, and with her the expirations.
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool due_only;
    Setup setup;
    int code;
    std::string diagnostic;  // a part of the line on standard error
  } cases[] = {
      {"leftover user backup",
       {"/E", "10", "notices"},
       false,
       put("TWUSERS.JVB"),
       5,
       "cannot rename TWUSERS.DAT to TWUSERS.JVB: TWUSERS.JVB exists; it is a backup"},
      {"leftover user backup, other case",
       {"/E", "10", "notices"},
       false,
       put("twusers.jvb"),
       5,
       "twusers.jvb exists"},
      {"leftover register backup",
       {"/E", "10", "notices"},
       false,
       put("REGISTER.JVB"),
       5,
       "cannot rename REGISTER.DAT to REGISTER.JVB: REGISTER.JVB exists; it is a backup"},
      {"leftover register backup, notices only",
       {"/E", "10", "notices"},
       true,
       put("REGISTER.JVB"),
       5,
       "REGISTER.JVB exists"},
      {"missing warning text",
       {"/E", "10", "notices"},
       false,
       erase("WARNING.JVB"),
       2,
       "cannot open WARNING.JVB: WARNING.JVB does not exist"},
      {"missing notice directory",
       {"/E", "10", "nowhere"},
       false,
       none,
       3,
       "cannot create files in nowhere: no such directory"},
      {"no notice directory given", {"/E", "10"}, false, none, 3, "no notice directory given"},
      {"notice directory is a file",
       {"/E", "10", "WARNING.JVB"},
       false,
       none,
       3,
       "WARNING.JVB is not a directory"},
      {"missing register",
       {"/E", "10", "notices"},
       false,
       erase("REGISTER.DAT"),
       2,
       "cannot open REGISTER.DAT: REGISTER.DAT does not exist; 2 users have a subscription start "
       "date, so the register is lost, not new: restore REGISTER.DAT from a backup"},
      // Two conditions: the pass that comes first gives the number.
      {"user backup before missing text",
       {"/E", "10", "notices"},
       false,
       both(put("TWUSERS.JVB"), erase("WARNING.JVB")),
       5,
       "TWUSERS.JVB exists"},
      {"register backup before missing directory",
       {"/E", "10", "nowhere"},
       false,
       put("REGISTER.JVB"),
       5,
       "REGISTER.JVB exists"},
      {"missing text before missing directory",
       {"/E", "10", "nowhere"},
       false,
       erase("WARNING.JVB"),
       2,
       "WARNING.JVB does not exist"},
      {"notice directory before the marking's backup",
       {"/E", "10", "nowhere"},
       true,
       put("REGISTER.JVB"),
       3,
       "no such directory"},
  };
  // Each case gets a board of its own, so no leftover or erased file carries over to the next one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EventBoard b(c.args);
    Board(b, c.due_only);
    // The step has to follow Board, which writes the register that some steps erase. The snapshot
    // is taken after it, so the planted or missing file counts as part of the state that must not
    // change.
    c.setup(b);
    const auto before = Files(b.h.fs);
    // The diagnostic outlives a run, so it is emptied first. Otherwise a run that set none could
    // pass on the text of the case before.
    SetDiagnostic("");
    ProgramEnd end = RunToEnd([&] { EVENT(b.s()); });
    EXPECT_EQ(end.code, c.code);
    // Only the first 17 characters are compared: the expected line is made with an empty Place, so
    // anything beyond the common start may differ from the real message.
    EXPECT_EQ(end.message.substr(0, 17), RuntimeErrorLine(c.code, Place{}).substr(0, 17));
    EXPECT_EQ(Files(b.h.fs), before) << "every file as it was, no list left";
    EXPECT_NE(LastDiagnostic().find(c.diagnostic), std::string::npos) << LastDiagnostic();
  }
}

// What no pass would stop on does not stop the run.
TEST(EventPreflight, ConditionsNoPassMeetsDoNotStop) {
  // `leftover` is null where nothing is planted. `notified` goes into Bo's entry: with 1 he needs
  // no notice, so the run given no directory at all has nothing to write there.
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool due_only;
    std::uint8_t notified;
    const char* leftover;
  } cases[] = {
      {"user backup, nobody ran out", {"/E", "10", "notices"}, true, 0, "TWUSERS.JVB"},
      {"no directory, every due entry notified", {"/E", "10"}, true, 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EventBoard b(c.args);
    Board(b, c.due_only, c.notified);
    if (c.leftover) b.h.fs.Put(c.leftover, kLeftover);
    // Here -1 stands for a run that reached its end without stopping on a number, unlike the 2, 3
    // and 5 above.
    EXPECT_EQ(b.Run(), -1);
    if (c.leftover) {
      // Going on is not enough: the backup that was in nobody's way must also survive with its own
      // bytes.
      EXPECT_EQ(b.File(c.leftover), kLeftover);
    }
    EXPECT_FALSE(b.h.fs.Has("TWRUNOUT.JVB") || b.h.fs.Has("TWNOTIFY.JVB"));
  }
  // Nobody due: the warning text is never needed.
  EventBoard b;
  // Replaces the fixture's users with Amy alone, who has run out, so there is an expiration to
  // carry out but no notice to write.
  b.h.SetUsers({MakeUser("Amy", 60, Stamp(2020, 1, 1))});
  b.h.SetRegister({MakeEntry("Amy", 1)});
  b.h.fs.Erase("WARNING.JVB");
  EXPECT_EQ(b.Run(), -1);
  // Amy falls from 60 to 10, which shows that the run did its work and did not merely end early
  // without an error.
  EXPECT_EQ(b.h.Users()[0].SECURITYLEVEL, 10);
}

}  // namespace
}  // namespace tw
