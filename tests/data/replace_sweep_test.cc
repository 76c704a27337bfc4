// The replace cycle and the start-up copy under every injected fault and
// every crash point.
#include <gtest/gtest.h>

#include "data/replace.h"
#include "frame/startup.h"
#include "support/program_end.h"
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
        File::Stamp begun = BeginReplace(s.F, s.H, "TWUSERS.JVB");
        while (!s.H.Eof()) {
          s.H.Read(s.TWUSERS);
          s.TWUSERS.SECURITYLEVEL = 99;
          s.F.Write(s.TWUSERS);
        }
        EndReplace(s.F, s.H, begun);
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

// The new live file takes mode and owner from the backup as its open
// descriptor has them, onto its own descriptor: whatever the host moves
// under either name meanwhile takes nothing and gives nothing. A failure
// to set them stops the cycle with the backup whole.
TEST(ReplacePermissions, TakenFromTheBackupsDescriptor) {
  const File::Permissions kept{0600, 4321, 4322};
  const File::Permissions foreign{0666, 0, 0};
  struct Case {
    const char* name;
    int fail;  // the number the set fails with, or 0
  };
  for (const Case& c : {Case{"set", 0}, Case{"set refused", 5}, Case{"set failed", 162}}) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.SetUsers({MakeUser("Ann"), MakeUser("Bob")});
    const Bytes users = *h.fs.Get("TWUSERS.DAT");
    h.fs.SetPermissions("TWUSERS.DAT", kept);
    h.fs.Put("FOREIGN", std::string("someone else's"));
    h.fs.SetPermissions("FOREIGN", foreign);
    h.BindHandles();
    h.fs.before_op = [&](FsOp op, const std::string&) {
      if (op != FsOp::kChmod) return 0;
      // Both names swapped just before the set: the backup's name for a
      // file of other rights, the live name for another's file. The two
      // files of the cycle stay reachable under names of the test's.
      h.fs.Link("TWUSERS.DAT", "NEWLIVE");
      h.fs.Link("TWUSERS.JVB", "OLDBACKUP");
      h.fs.Put("TWUSERS.JVB", std::string("planted"));
      h.fs.Link("FOREIGN", "TWUSERS.DAT");
      return c.fail;
    };
    State& s = *h.state;
    ProgramEnd end = RunToEnd([&] {
      File::Stamp begun = BeginReplace(s.F, s.H, "TWUSERS.JVB");
      EndReplace(s.F, s.H, begun);
    });
    EXPECT_EQ(h.fs.PermissionsOf("FOREIGN"), foreign);
    EXPECT_EQ(h.fs.GetText("FOREIGN"), "someone else's");
    if (c.fail) {
      EXPECT_EQ(end.code, c.fail) << end.message;
      EXPECT_NE(end.diagnostic.find("mode and owner"), std::string::npos) << end.diagnostic;
      EXPECT_EQ(h.fs.Get("OLDBACKUP"), users);
      continue;
    }
    EXPECT_EQ(end.code, -1) << end.message << end.diagnostic;
    EXPECT_EQ(h.fs.PermissionsOf("NEWLIVE"), kept);
  }
}

}  // namespace
}  // namespace tw
