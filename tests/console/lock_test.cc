// The board lock among runs of the program: a command waits for another
// run, says so, touches no file until the lock is its own, and the break
// key still ends it; reads take the lock shared, changes exclusive.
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
