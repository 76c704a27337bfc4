// The replace cycle and the start-up copy under every injected fault and
// every crash point.
#include <gtest/gtest.h>

#include "data/replace.h"
#include "frame/startup.h"
#include "support/sweep.h"

namespace tw {
namespace {

Scenario PlainCycle() {
  return Scenario{
      "replace cycle",
      [](Harness& h) {
        h.SetUsers({MakeUser("Ann"), MakeUser("Bob"), MakeUser("Cid")});
        h.BindHandles();
      },
      [](Harness& h) {
        State& s = *h.state;
        BeginReplace(s.F, s.H, "TWUSERS.JVB");
        while (!s.H.Eof()) {
          s.H.Read(s.TWUSERS);
          s.TWUSERS.SECURITYLEVEL = 99;
          s.F.Write(s.TWUSERS);
        }
        EndReplace(s.F, s.H);
      },
      {{"TWUSERS.DAT", "TWUSERS.JVB"}},
  };
}

TEST(ReplaceSweep, EveryFaultStopsWithItsNumberAndLosesNothing) {
  Scenario s = PlainCycle();
  for (const FaultKind& kind : kFaultKinds) {
    for (bool persist : {false, true}) {
      EXPECT_EQ(FaultSweep(s, kind, persist), std::vector<std::string>{}) << kind.name;
    }
  }
}

TEST(ReplaceSweep, EveryCrashPointLeavesACompleteCopy) {
  EXPECT_EQ(CrashSweep(PlainCycle()), std::vector<std::string>{});
}

TEST(ReplaceSweep, RecordingSeesBothStates) {
  Recording r = Record(PlainCycle());
  EXPECT_EQ(r.valid["TWUSERS.DAT"].size(), 2u);  // before and after
  EXPECT_GT(r.ops[FsOp::kWrite], 0);
}

}  // namespace
}  // namespace tw
