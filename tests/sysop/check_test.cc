// The health check: each leftover work file judged from real interrupted
// runs (following the advice must never lose a record), each verdict on
// a board built for it, and each other finding with the exit code.
#include "sysop/check.h"

#include <gtest/gtest.h>

#include "console/commands.h"
#include "console/console_fixture.h"
#include "event/event_fixture.h"
#include "support/sweep_scenarios.h"
#include "sysop/sysop_fixture.h"

namespace tw {
namespace {

struct Crash {};

// Does what the verdict says, as the sysop would.
void Follow(MemFileSystem& fs, const Leftover& l) {
  if (l.verdict == Verdict::kPutBack) {
    if (fs.Has(l.live)) {
      ASSERT_EQ(fs.Erase(l.live), 0);
    }
    ASSERT_EQ(fs.Rename(l.backup, l.live), 0);
  } else if (l.verdict == Verdict::kStale) {
    ASSERT_EQ(fs.Erase(l.backup), 0);
  }
}

// Crashes the scenario after every file operation, follows every verdict
// until no leftover is left, and requires each record file to hold a
// state the undisturbed run passed through.
std::vector<std::string> RecoverySweep(const Scenario& s, int* judged) {
  Recording rec = Record(s);
  std::vector<std::string> failures;
  for (int n = 0; n <= rec.total_ops; ++n) {
    Harness h(s.with_terminal, s.args);
    s.setup(h);
    int seen = 0;
    h.fs.before_op = [&](FsOp, const std::string&) {
      if (seen++ == n) throw Crash{};
      return 0;
    };
    try {
      RunToEnd([&] { s.run(h); });
    } catch (const Crash&) {
    } catch (const OutOfKeys&) {
    }
    h.fs.before_op = nullptr;
    h.fs.Crash();
    std::string where = s.name + ", crash after operation " + std::to_string(n) + ": ";
    for (int round = 0; round < 4; ++round) {
      std::vector<Leftover> leftovers = JudgeLeftovers(h.fs);
      if (leftovers.empty()) break;
      for (const Leftover& l : leftovers) {
        ++*judged;
        if (l.verdict == Verdict::kByHand) {
          failures.push_back(where + l.backup + " left to the sysop: " + l.reason);
        }
        Follow(h.fs, l);
      }
    }
    for (const auto& group : s.files) {
      auto live = h.fs.Get(group[0]);
      if (!live || !rec.valid[group[0]].count(*live)) {
        failures.push_back(where + group[0] + " is not a state of the run after recovery");
      }
    }
    for (const char* work : {"TWUSERS.JVB", "REGISTER.JVB", "TWRUNOUT.JVB", "TWNOTIFY.JVB"}) {
      if (h.fs.Has(work)) failures.push_back(where + work + " still there");
    }
  }
  return failures;
}

TEST(Check, FollowingTheVerdictsAfterAnyCrashLosesNothing) {
  int judged = 0;
  std::vector<Scenario> scenarios = ConsoleCommandScenarios();
  scenarios.push_back(EventScenario());
  for (const Scenario& s : scenarios) {
    EXPECT_EQ(RecoverySweep(s, &judged), std::vector<std::string>{});
  }
  EXPECT_GT(judged, 40) << "the crashes must leave work files to judge";
}

Bytes Users(std::vector<USERS> u) { return UserBytes(u); }
Bytes Reg(std::vector<REGISTRATION> r) { return RegisterBytes(r); }

TEST(Check, EachVerdictOnABoardMadeForIt) {
  const REGISTRATION ann = MakeEntry("Ann", 1), bob = MakeEntry("Bob", 2),
                     cid = MakeEntry("Cid", 3);
  const USERS u1 = MakeUser("Ann", 10, Stamp(2025, 1, 1)), u2 = MakeUser("Bob");
  USERS u1_changed = u1;
  u1_changed.SECURITYLEVEL = 60;
  USERS u1_renamed = u1;
  u1_renamed.USERNAME.assign("Anne");
  struct Case {
    const char* what;
    std::map<std::string, Bytes> files;  // besides the board's others
    std::string backup;
    Verdict want;
  };
  REGISTRATION ann_marked = ann;
  ann_marked.NOTIFIED = 1;
  Bytes users_cut = Users({u1, u2});
  users_cut.resize(400);
  const std::vector<Case> cases = {
      {"user file missing", {{"TWUSERS.JVB", Users({u1, u2})}}, "TWUSERS.JVB", Verdict::kPutBack},
      {"user file cut short",
       {{"TWUSERS.JVB", Users({u1, u2})}, {"TWUSERS.DAT", users_cut}},
       "TWUSERS.JVB",
       Verdict::kPutBack},
      {"user file rewritten",
       {{"TWUSERS.JVB", Users({u1, u2})}, {"TWUSERS.DAT", Users({u1_changed, u2})}},
       "TWUSERS.JVB",
       Verdict::kStale},
      {"user file changed otherwise",
       {{"TWUSERS.JVB", Users({u1, u2})}, {"TWUSERS.DAT", Users({u1_renamed, u2})}},
       "TWUSERS.JVB",
       Verdict::kByHand},
      {"purge finished",
       {{"REGISTER.JVB", Reg({ann, bob, cid})},
        {"REGISTER.DAT", Reg({ann, cid})},
        {"TWRUNOUT.JVB", Reg({bob})}},
       "REGISTER.JVB",
       Verdict::kStale},
      {"purge cut short",
       {{"REGISTER.JVB", Reg({ann, bob, cid})},
        {"REGISTER.DAT", Reg({ann})},
        {"TWRUNOUT.JVB", Reg({bob})}},
       "REGISTER.JVB",
       Verdict::kPutBack},
      {"marking finished",
       {{"REGISTER.JVB", Reg({ann, bob})},
        {"REGISTER.DAT", Reg({ann_marked, bob})},
        {"TWNOTIFY.JVB", Reg({ann})}},
       "REGISTER.JVB",
       Verdict::kStale},
      {"register rewritten otherwise",
       {{"REGISTER.JVB", Reg({ann, bob})}, {"REGISTER.DAT", Reg({cid, ann, bob})}},
       "REGISTER.JVB",
       Verdict::kByHand},
      {"console subscribe finished",
       {{"TWRUNOUT.JVB", Reg({ann, bob})}, {"REGISTER.DAT", Reg({cid, ann, bob})}},
       "TWRUNOUT.JVB",
       Verdict::kStale},
      {"console kill cut short",
       {{"TWRUNOUT.JVB", Reg({ann, bob, cid})}, {"REGISTER.DAT", Reg({ann})}},
       "TWRUNOUT.JVB",
       Verdict::kPutBack},
      {"console backup, register missing",
       {{"TWRUNOUT.JVB", Reg({ann})}},
       "TWRUNOUT.JVB",
       Verdict::kPutBack},
      {"run-out list after its purge",
       {{"TWRUNOUT.JVB", Reg({bob})}, {"REGISTER.DAT", Reg({ann, cid})}},
       "TWRUNOUT.JVB",
       Verdict::kStale},
      {"run-out list beside the purge's backup",
       {{"TWRUNOUT.JVB", Reg({bob})},
        {"REGISTER.JVB", Reg({ann, bob, cid})},
        {"REGISTER.DAT", Reg({ann, cid, MakeEntry("Eve", 1)})}},
       "TWRUNOUT.JVB",
       Verdict::kLater},
      {"notify list",
       {{"TWNOTIFY.JVB", Reg({ann})}, {"REGISTER.DAT", Reg({ann})}},
       "TWNOTIFY.JVB",
       Verdict::kStale},
  };
  for (const Case& c : cases) {
    MemFileSystem fs;
    if (!c.files.count("TWUSERS.JVB")) fs.Put("TWUSERS.DAT", Users({u1, u2}));
    for (const auto& [name, bytes] : c.files) fs.Put(name, bytes);
    std::vector<Leftover> found = JudgeLeftovers(fs);
    auto it = std::find_if(found.begin(), found.end(),
                           [&](const Leftover& l) { return l.backup == c.backup; });
    ASSERT_NE(it, found.end()) << c.what;
    EXPECT_EQ(it->verdict, c.want) << c.what << ": " << it->reason;
  }
}

TEST(Check, FindingsAndExitCodes) {
  struct Case {
    const char* what;
    std::function<void(MemFileSystem&)> spoil;
    std::string want;  // "" for a healthy board
  };
  const std::vector<Case> cases = {
      {"healthy", [](MemFileSystem&) {}, ""},
      {"torn user file",
       [](MemFileSystem& fs) {
         Bytes b = *fs.Get("TWUSERS.DAT");
         b.resize(b.size() + 7);
         fs.Put("TWUSERS.DAT", b);
       },
       "TWUSERS.DAT is 637 bytes, not a whole number of 315-byte records"},
      {"no register", [](MemFileSystem& fs) { fs.Erase("REGISTER.DAT"); },
       "REGISTER.DAT is missing\n    for a board without subscriptions, make an empty one"},
      {"no warning", [](MemFileSystem& fs) { fs.Erase("WARNING.JVB"); }, "WARNING.JVB is missing"},
      {"warning text not a file",
       [](MemFileSystem& fs) {
         fs.Erase("WARNING.JVB");
         fs.MakeDir("WARNING.JVB");
       },
       "WARNING.JVB is a directory\n    the console and the expiry run refuse it"},
      {"entry without a user",
       [](MemFileSystem& fs) { fs.Put("REGISTER.DAT", RegisterBytes({MakeEntry("Gone", 1)})); },
       "the register entry of Gone matches no user"},
      {"a name twice",
       [](MemFileSystem& fs) {
         fs.Put("TWUSERS.DAT", UserBytes({MakeUser("Ann"), MakeUser("Bob"), MakeUser("Ann")}));
       },
       "the name Ann is in several user records (1, 3)"},
      {"leftover", [](MemFileSystem& fs) { fs.Put("TWNOTIFY.JVB", Bytes{}); },
       "TWNOTIFY.JVB is left over"},
  };
  for (const Case& c : cases) {
    MemFileSystem fs;
    fs.Put("TWUSERS.DAT", UserBytes({MakeUser("Ann"), MakeUser("Bob")}));
    fs.Put("REGISTER.DAT", RegisterBytes({MakeEntry("Ann", 1)}));
    fs.Put("WARNING.JVB", std::string("Renew.\r\n"));
    c.spoil(fs);
    OptionResult r = RunOption(RunCheck, {}, fs);
    if (c.want.empty()) {
      EXPECT_EQ(r.code, 0) << c.what << ": " << r.out;
      EXPECT_EQ(r.out, "The board is healthy.\n");
    } else {
      EXPECT_EQ(r.code, 1) << c.what;
      EXPECT_NE(r.out.find(c.want), std::string::npos) << c.what << ":\n" << r.out;
    }
  }
}

}  // namespace
}  // namespace tw
