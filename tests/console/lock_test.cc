// The board lock among runs of the program: a command waits for another
// run, says so, touches no file until the lock is its own, and the break
// key still ends it; reads take the lock shared, changes exclusive.
#include <cstdlib>

#include "console/console_fixture.h"
#include "entry/twrgstr.h"

namespace tw {
namespace {

void SmallBoard(Harness& h) {
  h.SetUsers({MakeUser("John Smith", 50), MakeUser("Ann Lee")});
  h.SetRegister({MakeEntry("Ann Lee", 1)});
}

// The lock's kind and how many tries it had taken when the first file
// operation came.
struct FirstOp {
  std::optional<LockKind> kind;
  int tries = -1;
};

void WatchFirstOp(Harness& h, FirstOp* first) {
  h.fs.before_op = [&h, first](FsOp, const std::string&) {
    if (first->tries < 0) *first = FirstOp{h.fs.lock(), h.fs.lock_tries};
    return 0;
  };
}

TEST(BoardLock, ACommandWaitsForTheOtherRunAndSaysSo) {
  struct Case {
    const char* what;
    std::string keys;
    std::function<void(State&)> command;
    LockKind kind;
    std::string message;
  } cases[] = {
      {"subscribe", "60\r1\r", SUBSCRIBEUSER, LockKind::kExclusive, "Waiting to subscribe"},
      {"change", "60\r1\r", CHANGESUB, LockKind::kExclusive, "Waiting to change the subscription"},
      {"kill", "5\r", KILLSUB, LockKind::kExclusive, "Waiting to kill the subscription"},
      {"find", "ann lee\r", FINDUSER, LockKind::kShared, "Waiting to find the user"},
      {"go to number", "2\r", FINDUSERNUM, LockKind::kShared, "Waiting to find the user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    SmallBoard(h);
    MenuReady(h, MakeUser("John Smith", 50));
    h.fs.lock_busy_tries = 3;
    h.fs.lock_holder = 4321;
    FirstOp first;
    WatchFirstOp(h, &first);
    h.term.Type(c.keys);
    h.fs.on_busy_lock = [&] { h.term.Idle(1); };
    ProgramEnd end = RunUntilWaiting([&] { c.command(*h.state); });
    EXPECT_EQ(end.code, -1) << end.message;
    EXPECT_EQ(first.tries, 4);
    EXPECT_EQ(first.kind, c.kind);
    std::string shown;
    for (int y = 13; y <= 23; ++y) shown += ScreenText(h, y, 2, 79);
    EXPECT_NE(shown.find(c.message), std::string::npos) << shown;
    EXPECT_NE(shown.find("The lock is held by process 4321."), std::string::npos) << shown;
    EXPECT_EQ(h.fs.lock(), std::nullopt);  // given back at the end
  }
}

TEST(BoardLock, TheBreakKeyEndsTheWaitWithNothingChanged) {
  Harness h;
  SmallBoard(h);
  const Bytes users = *h.fs.Get("TWUSERS.DAT");
  const Bytes reg = *h.fs.Get("REGISTER.DAT");
  MenuReady(h, MakeUser("John Smith", 50));
  h.fs.lock_busy_tries = 1000;
  h.term.Type("60\r1\r");
  h.fs.on_busy_lock = [&] {
    if (h.fs.lock_tries < 3) h.term.Idle(1);
    if (h.fs.lock_tries == 3) h.term.PressBreak();
  };
  ProgramEnd end = RunUntilWaiting([&] { SUBSCRIBEUSER(*h.state); });
  EXPECT_EQ(end.code, 255);
  EXPECT_EQ(h.fs.lock_tries, 3);
  EXPECT_EQ(h.fs.Get("TWUSERS.DAT"), users);
  EXPECT_EQ(h.fs.Get("REGISTER.DAT"), reg);
  EXPECT_EQ(h.fs.Names().size(), 2u);
}

// TWRGSTR_LOCK_WAIT for the life of the object.
class LockWait {
 public:
  explicit LockWait(const char* value) {
    if (value) {
      ::setenv("TWRGSTR_LOCK_WAIT", value, 1);
    } else {
      ::unsetenv("TWRGSTR_LOCK_WAIT");
    }
  }
  ~LockWait() { ::unsetenv("TWRGSTR_LOCK_WAIT"); }
};

TEST(BoardLock, TheWaitIsTheEnvironmentsWholeSecondsOrTenMinutes) {
  const struct {
    const char* value;
    long seconds;
  } cases[] = {{nullptr, 600}, {"", 600},    {"0", 0},     {"1", 1},    {"90", 90},
               {"-1", 600},    {"1.5", 600}, {"ten", 600}, {" 5", 600}, {"9999999999", 600}};
  for (const auto& c : cases) {
    LockWait wait(c.value);
    EXPECT_EQ(LockWaitSeconds(), c.seconds) << (c.value ? c.value : "unset");
  }
}

// Unattended, the event run gives up at the end of the wait: nothing
// touched, its own exit code, and the holder named on standard error.
TEST(BoardLock, TheEventRunGivesUpAfterTheWaitNamingTheHolder) {
  const struct {
    long holder;
    const char* named;
  } cases[] = {{4321, "process 4321 holds"}, {0, "a process whose number is not known holds"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.holder);
    LockWait wait("0");
    Harness h(false, {"/E", "10", "notices"});
    SmallBoard(h);
    h.fs.MakeDir("notices");
    h.fs.lock_busy_tries = 1000;
    h.fs.lock_holder = c.holder;
    const std::vector<std::string> names = h.fs.Names();
    int ops = 0;
    h.fs.before_op = [&](FsOp, const std::string&) {
      ++ops;
      return 0;
    };
    ProgramEnd end = RunToEnd([&] { TWRGSTR(*h.state); });
    EXPECT_EQ(end.code, kLockWaitExit);
    EXPECT_EQ(end.message, "");  // no runtime error line
    EXPECT_EQ(end.diagnostic,
              "gave up waiting to run the expiry event after 0 seconds: " + std::string(c.named) +
                  " the lock TWRGSTR.LCK; nothing was changed");
    EXPECT_EQ(h.fs.lock_tries, 1);
    EXPECT_EQ(ops, 0);
    EXPECT_EQ(h.fs.Names(), names);
  }
}

// The screen is read under the shared lock, the start-up copy and the
// whole event run under the exclusive one.
TEST(BoardLock, RedrawsReadAndRunsChangeUnderTheirKinds) {
  {
    Harness h;
    SmallBoard(h);
    FirstOp first;
    WatchFirstOp(h, &first);
    h.term.Type("X");  // then the exit question waits for a key
    ProgramEnd end = RunUntilWaiting([&] { TWRGSTR(*h.state); });
    EXPECT_EQ(end.code, kWaiting);
    EXPECT_EQ(first.kind, LockKind::kExclusive);  // the start-up copy
    EXPECT_EQ(h.fs.lock(), std::nullopt);
  }
  {
    Harness h(false, {"/E", "10", "notices"});
    SmallBoard(h);
    h.fs.MakeDir("notices");
    std::vector<std::optional<LockKind>> kinds;
    h.fs.before_op = [&](FsOp, const std::string&) {
      kinds.push_back(h.fs.lock());
      return 0;
    };
    ProgramEnd end = RunToEnd([&] { TWRGSTR(*h.state); });
    EXPECT_EQ(end.code, -1) << end.message;
    ASSERT_FALSE(kinds.empty());
    for (const auto& k : kinds) EXPECT_EQ(k, LockKind::kExclusive);
  }
}

}  // namespace
}  // namespace tw
