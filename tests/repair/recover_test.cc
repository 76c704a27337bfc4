// Recovery after a crash at every point: each console command and the
// event run are cut off after every file operation, with what was not
// synced dropped, and --recover must leave the board exactly as the
// uninterrupted change does, or, when the crash came before the change
// began, exactly as before it. A second crash at every point of the
// recovery itself, then --recover again, must end the same.
#include "repair/recover.h"

#include <gtest/gtest.h>

#include <cctype>

#include "event/event_fixture.h"
#include "support/sweep_scenarios.h"
#include "sysop/check.h"
#include "sysop/sysop_fixture.h"

namespace tw {
namespace {

struct Crash {};

// Every file of the board, the change log without its time stamps.
using Files = std::map<std::string, Bytes>;
Files BoardOf(const MemFileSystem& fs) {
  Files files;
  for (const std::string& name : fs.Names()) {
    Bytes b = *fs.Get(name);
    if (name == "TWRGSTR.LOG") {
      std::string text(b.begin(), b.end()), stripped;
      for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        std::size_t blank = text.find(' ', at);
        stripped += text.substr(blank, end - blank + 1);
        at = end + 1;
      }
      b.assign(stripped.begin(), stripped.end());
    }
    files[name] = b;
  }
  return files;
}

std::string Describe(const Files& files) {
  std::string out;
  for (const auto& [name, bytes] : files)
    out += " " + name + "(" + std::to_string(bytes.size()) + ")";
  return out;
}

// Runs the scenario, crashing after operation `n` (never, for -1).
void RunCrashingAt(const Scenario& s, Harness& h, int n) {
  s.setup(h);
  int seen = 0;
  h.fs.before_op = [&](FsOp, const std::string&) {
    if (n >= 0 && seen++ == n) throw Crash{};
    return 0;
  };
  try {
    RunToEnd([&] { s.run(h); });
  } catch (const Crash&) {
  } catch (const OutOfKeys&) {
  }
  h.fs.before_op = nullptr;
  h.fs.Crash();
}

// Carries the plan out as --recover does, crashing after operation
// `crash_at` of it (never, for -1). Returns what went wrong, "" if nothing.
// The recovery is run as root would run it, by someone other than the
// board directory's owner, with the run's notice directory typed.
std::string Recover(Harness& h, int crash_at, int* ops = nullptr) {
  h.fs.board_owner = false;
  RecoverRequest request;
  if (h.state->args.size() > 2) request.notice_dir = h.state->args[2];
  RecoveryPlan plan = PlanRecovery(h.fs, request);
  if (!plan.held.empty()) return "held: " + plan.held;
  if (!plan.refusals.empty()) return "refused: " + plan.refusals[0];
  int seen = 0;
  h.fs.before_op = [&](FsOp, const std::string&) {
    if (crash_at >= 0 && seen == crash_at) throw Crash{};
    ++seen;
    return 0;
  };
  std::string problem;
  try {
    ProgramEnd end = RunToEnd([&] {
      for (const RecoveryStep& step : plan.steps) step.run(*h.state);
    });
    if (end.code != -1) problem = "stopped: " + end.message + " " + end.diagnostic;
  } catch (const Crash&) {
    h.fs.before_op = nullptr;
    h.fs.Crash();
  }
  h.fs.before_op = nullptr;
  if (ops) *ops = seen;
  return problem;
}

struct Ends {
  Files before, after;
  int ops = 0;
};

Ends EndsOf(const Scenario& s) {
  Ends e;
  Harness before(s.with_terminal, s.args);
  s.setup(before);
  e.before = BoardOf(before.fs);
  Harness after(s.with_terminal, s.args);
  int ops = 0;
  s.setup(after);
  after.fs.before_op = [&](FsOp, const std::string&) { return ++ops, 0; };
  RunToEnd([&] { s.run(after); });
  after.fs.before_op = nullptr;
  e.after = BoardOf(after.fs);
  e.ops = ops;
  return e;
}

// The board after recovery must be one of the change's two ends: the
// finished one whenever the intent was on disk.
std::string Judge(const Ends& e, const Files& got, bool intent) {
  if (got == e.after) return "";
  if (got == e.before && !intent) return "";
  return std::string(intent ? "not finished:" : "neither end:") + Describe(got) + " want" +
         Describe(e.after);
}

std::vector<Scenario> AllScenarios() {
  std::vector<Scenario> all = ConsoleCommandScenarios();
  all.push_back(EventScenario());
  // The undo of each is a change like any other.
  for (std::size_t i = 0, changes = all.size(); i < changes; ++i) {
    all.push_back(UndoScenario(all[i]));
  }
  const std::size_t n = all.size();
  for (std::size_t i = 0; i < n; ++i) all.push_back(LowerCase(all[i]));
  return all;
}

TEST(Recover, AfterACrashAtEveryPointTheBoardIsAsAfterTheChange) {
  int finished = 0;
  for (const Scenario& s : AllScenarios()) {
    const Ends ends = EndsOf(s);
    EXPECT_NE(ends.before, ends.after) << s.name << ": every scenario changes the board";
    for (int n = 0; n <= ends.ops; ++n) {
      Harness h(s.with_terminal, s.args);
      RunCrashingAt(s, h, n);
      const bool intent = h.fs.Has("TWINTENT.JVB");
      std::string where = s.name + ", crash after operation " + std::to_string(n) + ": ";
      std::string problem = Recover(h, -1);
      if (problem.empty()) problem = Judge(ends, BoardOf(h.fs), intent);
      EXPECT_EQ(problem, "") << where;
      finished += intent;
      // Nothing is left to do.
      EXPECT_TRUE(PlanRecovery(h.fs).empty()) << where;
    }
  }
  EXPECT_GT(finished, 100) << "the crashes must leave changes to finish";
}

TEST(Recover, ACrashDuringRecoveryIsRecoveredTheSame) {
  for (const Scenario& s : AllScenarios()) {
    const Ends ends = EndsOf(s);
    for (int n = 0; n <= ends.ops; n += 3) {
      // How long the recovery from this crash point is.
      int recovery_ops = 0;
      {
        Harness h(s.with_terminal, s.args);
        RunCrashingAt(s, h, n);
        Recover(h, -1, &recovery_ops);
      }
      for (int m = 0; m < recovery_ops; ++m) {
        Harness h(s.with_terminal, s.args);
        RunCrashingAt(s, h, n);
        const bool intent = h.fs.Has("TWINTENT.JVB");
        std::string where = s.name + ", crash after operation " + std::to_string(n) +
                            ", then after operation " + std::to_string(m) + " of recovery: ";
        std::string problem = Recover(h, m);
        if (problem.empty()) problem = Recover(h, -1);
        if (problem.empty()) problem = Judge(ends, BoardOf(h.fs), intent);
        EXPECT_EQ(problem, "") << where;
      }
    }
  }
}

// What --check prints is the plan --recover then carries out, step by
// step, and --check then finds no plan left.
TEST(Recover, CheckPrintsThePlanThatRecoverCarriesOut) {
  int shown = 0;
  for (const Scenario& s :
       {ConsoleCommandScenarios()[0], UndoScenario(ConsoleCommandScenarios()[1])}) {
    const Ends ends = EndsOf(s);
    for (int n = 0; n <= ends.ops; ++n) {
      Harness h(s.with_terminal, s.args);
      RunCrashingAt(s, h, n);
      RecoveryPlan plan = PlanRecovery(h.fs);
      if (plan.steps.empty()) continue;
      OptionResult check = RunOption(RunCheck, {}, h.fs);
      OptionResult recover = RunOption(RunRecover, {}, h.fs);
      EXPECT_EQ(check.code, 1);
      EXPECT_EQ(recover.code, 0) << recover.out;
      for (std::size_t i = 0; i < plan.steps.size(); ++i) {
        std::string line = std::to_string(i + 1) + ". " + plan.steps[i].text + "\n";
        EXPECT_NE(check.out.find(line), std::string::npos) << check.out;
        EXPECT_NE(recover.out.find(line), std::string::npos) << recover.out;
        ++shown;
      }
      EXPECT_EQ(RunOption(RunCheck, {}, h.fs).out.find("twrgstr --recover"), std::string::npos);
    }
  }
  EXPECT_GT(shown, 40);
}

// A node holding the user file when the sysop recovers: no step runs
// until it has closed the file, and then the recovery ends as ever.
TEST(Recover, WaitsForANodeThatHoldsARecordFile) {
  const Scenario s = ConsoleCommandScenarios()[0];
  const Ends ends = EndsOf(s);
  Harness h(s.with_terminal, s.args);
  RunCrashingAt(s, h, ends.ops / 2);
  ASSERT_TRUE(h.fs.Has("TWINTENT.JVB"));
  const Files crashed = BoardOf(h.fs);
  h.fs.holders["TWUSERS.DAT"] = {{4321, "dosemu2.bin"}};
  bool untouched_while_held = true;
  h.fs.on_holders = [&](const std::string&) {
    untouched_while_held = untouched_while_held && BoardOf(h.fs) == crashed;
    if (h.fs.holder_looks == 3) h.fs.holders.clear();
  };
  testing::internal::CaptureStderr();
  OptionResult r = RunOption(RunRecover, {}, h.fs);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(r.code, 0) << r.out << err;
  EXPECT_NE(err.find("waiting for process 4321 (dosemu2.bin) to close TWUSERS.DAT"),
            std::string::npos)
      << err;
  EXPECT_TRUE(untouched_while_held);
  EXPECT_EQ(BoardOf(h.fs), ends.after);
}

// Leftovers that no intent explains are never touched.
TEST(Recover, ABoardThatMatchesNoIntentIsLeftAlone) {
  struct Case {
    const char* what;
    std::map<std::string, Bytes> extra;
  } cases[] = {
      {"a user backup without an intent", {{"TWUSERS.JVB", UserBytes({MakeUser("Ann")})}}},
      {"a register backup without an intent",
       {{"REGISTER.JVB", RegisterBytes({MakeEntry("Ann", 2)})}}},
      {"a register under the list's name, not made from it",
       {{"TWRUNOUT.JVB", RegisterBytes({MakeEntry("Zed", 9)})}}},
      {"a file under the intent's name far larger than any intent",
       {{"TWINTENT.JVB", Bytes(std::size_t{2} << 20, '\n')}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    h.SetUsers({MakeUser("Ann", 50, Stamp(2026, 1, 1))});
    h.SetRegister({MakeEntry("Ann", 1)});
    for (const auto& [name, bytes] : c.extra) h.fs.Put(name, bytes);
    const Files before = BoardOf(h.fs);
    OptionResult r = RunOption(RunRecover, {}, h.fs);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("Nothing was changed"), std::string::npos) << r.out;
    EXPECT_EQ(BoardOf(h.fs), before);
  }
}

// A warning text that grows or shrinks between the run's pre-flight,
// which checked its size, and the notice pass, which reads it: the run is
// stopped as by a file that changed under it, reads no byte past the size
// checked, and --recover finishes the change with the text as it is now.
TEST(Recover, AWarningTextChangedAfterItsCheckStopsTheRunAndIsFinished) {
  const struct {
    const char* what;
    std::string now;
  } cases[] = {{"grown", kWarning + "And more.\r\n"}, {"shrunk", "Renew.\r\n"}};
  for (const auto& c : cases) {
    EventBoard b;
    b.h.SetUsers({MakeUser("Bo", 50, Stamp(2026, 1, 10)), MakeUser("Cy", 50, Stamp(2020, 1, 1))});
    b.h.SetRegister({MakeEntry("Bo", 1), MakeEntry("Cy", 1)});
    int opens = 0;
    b.h.fs.before_op = [&](FsOp op, const std::string& path) {
      // The second open is the notice pass's read, after the check.
      if (op == FsOp::kOpen && path == "WARNING.JVB" && ++opens == 2) {
        b.h.fs.Put("WARNING.JVB", c.now);
      }
      return 0;
    };
    const ProgramEnd end = RunToEnd([&] { EVENT(b.s()); });
    b.h.fs.before_op = nullptr;
    EXPECT_EQ(end.code, 100) << c.what;
    EXPECT_EQ(end.diagnostic, "cannot read WARNING.JVB: it changed while the run read it (" +
                                  std::to_string(kWarning.size()) + " bytes when checked, " +
                                  std::to_string(c.now.size()) + " now)")
        << c.what;
    EXPECT_FALSE(b.h.fs.Has("notices/1.BBS")) << c.what;
    ASSERT_TRUE(b.h.fs.Has("TWINTENT.JVB")) << c.what;
    const OptionResult recover = RunOption(RunRecover, {}, b.h.fs);
    EXPECT_EQ(recover.code, 0) << c.what << recover.out << recover.err;
    EXPECT_FALSE(b.h.fs.Has("TWINTENT.JVB")) << c.what;
    EXPECT_EQ(b.h.fs.GetText("notices/1.BBS"), c.now) << c.what;
  }
}

}  // namespace
}  // namespace tw
