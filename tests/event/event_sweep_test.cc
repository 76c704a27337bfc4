// The whole expiry run under every injected fault and every crash point:
// each record file keeps a complete copy of a state the run passes through.
#include <gtest/gtest.h>

#include "event/event_fixture.h"
#include "support/sweep.h"

namespace tw {
namespace {

Scenario ExpireAndNotify() {
  return Scenario{
      "event",
      [](Harness& h) {
        h.fs.MakeDir("notices");
        h.fs.Put("WARNING.JVB", kWarning);
        h.SetUsers({MakeUser("Ann", 50, Stamp(2025, 12, 1)),
                    MakeUser("Bob", 60, Stamp(2026, 1, 10)), MakeUser("Cid", 10)});
        h.SetRegister({MakeEntry("Bob", 1), MakeEntry("Ann", 1), MakeEntry("Nobody", 3)});
        h.BindHandles();
      },
      [](Harness& h) { EVENT(*h.state); },
      {{"TWUSERS.DAT", "TWUSERS.JVB"}, {"REGISTER.DAT", "REGISTER.JVB"}},
      false,
      {"/E", "10", "notices"},
  };
}

TEST(EventSweep, RecordingSeesEveryPhase) {
  Scenario s = ExpireAndNotify();
  Harness h(s.with_terminal, s.args);
  s.setup(h);
  ASSERT_EQ(RunToEnd([&] { s.run(h); }).code, -1) << "the undisturbed run must go through";
  Recording r = Record(s);
  EXPECT_EQ(r.valid["TWUSERS.DAT"].size(), 2u);
  // Before, after the purge pass, after the marking pass.
  EXPECT_EQ(r.valid["REGISTER.DAT"].size(), 3u);
}

TEST(EventSweep, EveryFaultStopsWithItsNumberAndLosesNothing) {
  Scenario s = ExpireAndNotify();
  for (const FaultKind& kind : kFaultKinds) {
    for (bool persist : {false, true}) {
      EXPECT_EQ(FaultSweep(s, kind, persist), std::vector<std::string>{}) << kind.name;
    }
  }
}

TEST(EventSweep, EveryCrashPointLeavesACompleteCopy) {
  EXPECT_EQ(CrashSweep(ExpireAndNotify()), std::vector<std::string>{});
}

// The notices are forced to disk together before the marking pass runs:
// after a crash at any point, a register that records Bob as notified
// (under its live name) comes with Bob's whole notice.
TEST(EventSweep, NoCrashPointKeepsAMarkWithoutItsNotice) {
  Scenario s = ExpireAndNotify();
  const int total = Record(s).total_ops;
  int marked = 0;
  for (int n = 0; n <= total; ++n) {
    Harness h(s.with_terminal, s.args);
    s.setup(h);
    int seen = 0;
    h.fs.before_op = [&](FsOp, const std::string&) {
      if (seen++ == n) throw n;
      return 0;
    };
    try {
      RunToEnd([&] { s.run(h); });
    } catch (int) {
    }
    h.fs.before_op = nullptr;
    h.fs.Crash();
    const auto reg = DecodeRegister(h.fs.Get("REGISTER.DAT").value_or(Bytes{}));
    if (reg.empty() || reg[0].USERNAME.str() != "Bob" || reg[0].NOTIFIED == 0) continue;
    ++marked;
    EXPECT_EQ(h.fs.GetText("notices/2.BBS"), kWarning) << "crash after operation " << n;
  }
  EXPECT_GT(marked, 0) << "some crash points come after the marking";
}

}  // namespace
}  // namespace tw
