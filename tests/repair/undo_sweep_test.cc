// The undo of each change under every injected fault and every crash
// point: each record file keeps a complete copy of its old or new content,
// and a failure stops with its number.
#include <gtest/gtest.h>

#include "support/sweep_scenarios.h"

namespace tw {
namespace {

std::vector<Scenario> Undos() {
  std::vector<Scenario> undos;
  for (const Scenario& s : ConsoleCommandScenarios()) undos.push_back(UndoScenario(s));
  undos.push_back(UndoScenario(EventScenario()));
  return undos;
}

TEST(UndoSweep, EveryFaultStopsWithItsNumberAndLosesNothing) {
  for (const Scenario& s : Undos()) {
    for (const FaultKind& kind : kFaultKinds) {
      for (bool persist : {false, true}) {
        EXPECT_EQ(FaultSweep(s, kind, persist), std::vector<std::string>{})
            << s.name << ", " << kind.name;
      }
    }
  }
}

TEST(UndoSweep, EveryCrashPointLeavesACompleteCopy) {
  for (const Scenario& s : Undos()) {
    EXPECT_EQ(CrashSweep(s), std::vector<std::string>{}) << s.name;
  }
}

}  // namespace
}  // namespace tw
