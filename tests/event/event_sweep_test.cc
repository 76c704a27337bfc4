// The whole expiry run under every injected fault and every crash point:
// each record file keeps a complete copy of a state the run passes through.
#include <gtest/gtest.h>

#include "event/event_fixture.h"
#include "support/sweep_scenarios.h"

namespace tw {
namespace {

TEST(EventSweep, RecordingSeesEveryPhase) {
  Scenario s = EventScenario();
  Harness h(s.with_terminal, s.args);
  s.setup(h);
  ASSERT_EQ(RunToEnd([&] { s.run(h); }).code, -1) << "the undisturbed run must go through";
  Recording r = Record(s);
  EXPECT_EQ(r.valid["TWUSERS.DAT"].size(), 2u);
  // Before, after the purge pass, after the marking pass.
  EXPECT_EQ(r.valid["REGISTER.DAT"].size(), 3u);
}

TEST(EventSweep, EveryFaultStopsWithItsNumberAndLosesNothing) {
  Scenario s = EventScenario();
  for (const FaultKind& kind : kFaultKinds) {
    for (bool persist : {false, true}) {
      EXPECT_EQ(FaultSweep(s, kind, persist), std::vector<std::string>{}) << kind.name;
    }
  }
}

TEST(EventSweep, EveryCrashPointLeavesACompleteCopy) {
  EXPECT_EQ(CrashSweep(EventScenario()), std::vector<std::string>{});
}

// The notices are forced to disk together before the marking pass runs:
// after a crash at any point, a register that records Bob as notified
// (under its live name) comes with Bob's whole notice.
TEST(EventSweep, NoCrashPointKeepsAMarkWithoutItsNotice) {
  Scenario s = EventScenario();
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
