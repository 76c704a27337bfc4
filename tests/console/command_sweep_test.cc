// Subscribe, change and kill under every injected fault and every crash
// point: each record file keeps a complete copy of its old or new content.
#include <gtest/gtest.h>

#include "support/sweep_scenarios.h"

namespace tw {
namespace {

TEST(CommandSweep, UndisturbedRunsChangeBothFiles) {
  for (const Scenario& s : ConsoleCommandScenarios()) {
    Recording r = Record(s);
    EXPECT_EQ(r.valid["TWUSERS.DAT"].size(), 2u) << s.name;
    EXPECT_EQ(r.valid["REGISTER.DAT"].size(), 2u) << s.name;
  }
}

TEST(CommandSweep, EveryFaultStopsWithItsNumberAndLosesNothing) {
  for (const Scenario& s : ConsoleCommandScenarios()) {
    for (const FaultKind& kind : kFaultKinds) {
      for (bool persist : {false, true}) {
        EXPECT_EQ(FaultSweep(s, kind, persist), std::vector<std::string>{})
            << s.name << ", " << kind.name;
      }
    }
  }
}

TEST(CommandSweep, EveryCrashPointLeavesACompleteCopy) {
  for (const Scenario& s : ConsoleCommandScenarios()) {
    EXPECT_EQ(CrashSweep(s), std::vector<std::string>{}) << s.name;
  }
}

}  // namespace
}  // namespace tw
