// Subscribe, change and kill under every injected fault and every crash
// point: each record file keeps a complete copy of its old or new content.
#include <gtest/gtest.h>

#include "console/console_fixture.h"
#include "support/sweep.h"

namespace tw {
namespace {

Scenario Command(const char* name, void (*command)(State&), const char* keys) {
  return Scenario{
      name,
      [keys](Harness& h) {
        USERS ann = MakeUser("Ann", 10, Stamp(2025, 3, 1));
        h.SetUsers({MakeUser("Bob"), ann, MakeUser("Ann", 20)});
        h.SetRegister({MakeEntry("Cid", 2), MakeEntry("Ann", 1), MakeEntry("Bob", 3)});
        MenuReady(h, ann);
        h.term.Type(keys);
      },
      [command](Harness& h) { command(*h.state); },
      {{"TWUSERS.DAT", "TWUSERS.JVB"}, {"REGISTER.DAT", "TWRUNOUT.JVB"}},
  };
}

std::vector<Scenario> Commands() {
  return {Command("subscribe", SUBSCRIBEUSER, "50\r2\r"), Command("change", CHANGESUB, "60 3\r"),
          Command("kill", KILLSUB, "5\r")};
}

TEST(CommandSweep, UndisturbedRunsChangeBothFiles) {
  for (const Scenario& s : Commands()) {
    Recording r = Record(s);
    EXPECT_EQ(r.valid["TWUSERS.DAT"].size(), 2u) << s.name;
    EXPECT_EQ(r.valid["REGISTER.DAT"].size(), 2u) << s.name;
  }
}

TEST(CommandSweep, EveryFaultStopsWithItsNumberAndLosesNothing) {
  for (const Scenario& s : Commands()) {
    for (const FaultKind& kind : kFaultKinds) {
      for (bool persist : {false, true}) {
        EXPECT_EQ(FaultSweep(s, kind, persist), std::vector<std::string>{})
            << s.name << ", " << kind.name;
      }
    }
  }
}

TEST(CommandSweep, EveryCrashPointLeavesACompleteCopy) {
  for (const Scenario& s : Commands()) {
    EXPECT_EQ(CrashSweep(s), std::vector<std::string>{}) << s.name;
  }
}

}  // namespace
}  // namespace tw
