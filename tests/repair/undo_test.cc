// --undo: each kind of change, then its undo, gives the record files back
// as they were before it, but for what the host or a later change wrote
// meanwhile, which stays and is named.
#include "repair/undo.h"

#include <gtest/gtest.h>

#include <cctype>

#include "support/sweep_scenarios.h"

namespace tw {
namespace {

struct UndoRun {
  int code;
  std::string out;
};

UndoRun Undo(Harness& h, std::vector<std::string> args = {}) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  int code = -1;
  ProgramEnd end = RunToEnd([&] { code = RunUndo(args, &h.fs, &h.clock, out, err); });
  EXPECT_EQ(end.code, -1) << end.message << " " << end.diagnostic;
  std::string text;
  for (std::FILE* f : {out, err}) {
    std::fflush(f);
    std::rewind(f);
    for (int c; (c = std::fgetc(f)) != EOF;) text.push_back(static_cast<char>(c));
    std::fclose(f);
  }
  return {code, text};
}

// The user file and the register under whatever spelling they have.
std::string Spelled(Harness& h, const char* name) {
  for (const std::string& n : h.fs.Names()) {
    if (EqualIgnoringCase(n, name)) return n;
  }
  return name;
}
Bytes Users(Harness& h) { return *h.fs.Get(Spelled(h, "TWUSERS.DAT")); }
Bytes Register(Harness& h) { return *h.fs.Get(Spelled(h, "REGISTER.DAT")); }

// What the host writes while it runs: every caller's times on, a field
// no change of the program touches.
void HostWrites(Harness& h) {
  std::vector<USERS> users = DecodeUsers(Users(h));
  for (USERS& u : users) u.TIMESON = static_cast<std::int16_t>(u.TIMESON + 7);
  h.fs.Put(Spelled(h, "TWUSERS.DAT"), UserBytes(users));
}

std::vector<Scenario> Changes() {
  std::vector<Scenario> all = ConsoleCommandScenarios();
  all.push_back(EventScenario());
  for (std::size_t i = 0, n = all.size(); i < n; ++i) all.push_back(LowerCase(all[i]));
  return all;
}

// Every kind of change, on a board where two users share a name: the
// dry run prints the plan and changes nothing, the undo prints the same
// plan and gives back the files as before, the host's writes kept.
TEST(Undo, EveryKindOfChangeIsPutBackAsItWas) {
  for (const Scenario& s : Changes()) {
    SCOPED_TRACE(s.name);
    Harness h(s.with_terminal, s.args);
    s.setup(h);
    const Bytes users = Users(h), reg = Register(h);
    RunToEnd([&] { s.run(h); });
    ASSERT_NE(Users(h), users);
    ASSERT_NE(Register(h), reg);
    HostWrites(h);
    const std::vector<std::string> names = h.fs.Names();
    const Bytes changed_users = Users(h), changed_reg = Register(h);

    const UndoRun dry = Undo(h, {"--dry-run"});
    EXPECT_EQ(dry.code, 0) << dry.out;
    EXPECT_EQ(h.fs.Names(), names);
    EXPECT_EQ(Users(h), changed_users);
    EXPECT_EQ(Register(h), changed_reg);

    const UndoRun done = Undo(h);
    EXPECT_EQ(done.code, 0) << done.out;
    const std::string plan = dry.out.substr(0, dry.out.rfind("Nothing was changed"));
    EXPECT_EQ(done.out, plan + "Undone.\n");
    EXPECT_EQ(h.fs.Names(), names) << "no work file is left";
    Harness want(s.with_terminal, s.args);
    s.setup(want);
    HostWrites(want);
    EXPECT_EQ(Users(h), Users(want));
    EXPECT_EQ(Register(h), reg);
  }
}

// What each plan says, and a change that the board no longer shows as it
// left it: that record is named and left, everything else goes back.
TEST(Undo, ARecordChangedSinceIsNamedAndLeft) {
  struct Case {
    const char* what;
    Scenario change;
    std::function<void(Harness&)> since;
    std::vector<std::string> said;
    int code;
  } cases[] = {
      {"a user's level set again",
       ConsoleCommandScenarios()[0],
       [](Harness& h) {
         std::vector<USERS> u = h.Users();
         u[2].SECURITYLEVEL = 99;
         h.SetUsers(u);
       },
       {"user 2 \"Ann\": level 50 -> 10, start 2026-12-22 -> 2025-03-01",
        "user 3 \"Ann\": level is 99 now, not 50: changed since; left as it is",
        "entry 0 \"Ann\" (level 50, 2 years) goes: the change added it"},
       1},
      {"a user renamed",
       ConsoleCommandScenarios()[2],
       [](Harness& h) {
         std::vector<USERS> u = h.Users();
         u[1].USERNAME.assign("Zoe");
         h.SetUsers(u);
       },
       {"user 2 \"Ann\": name is \"Zoe\" now: changed since; left as it is",
        "user 3 \"Ann\": level 5 -> 20, start none -> none",
        "entry \"Ann\" (level 50, 1 year) comes back at 1, where the change dropped it"},
       1},
      {"the entries around a dropped one changed: it goes to the end",
       ConsoleCommandScenarios()[2],
       [](Harness& h) {
         std::vector<REGISTRATION> r = h.Register();
         r.insert(r.begin() + 1, MakeEntry("Eve", 4));
         h.SetRegister(r);
       },
       {"entry \"Ann\" (level 50, 1 year) comes back at the end of REGISTER.DAT: the entries "
        "around its place changed since"},
       0},
      {"a marked entry changed since; notices stay",
       EventScenario(),
       [](Harness& h) {
         std::vector<REGISTRATION> r = h.Register();
         r[0].NEWLEVEL = 77;
         h.SetRegister(r);
       },
       // Bob stood before Ann: she goes to the end, Dee to her place.
       {"entry 0 \"Bob\" (level 77, 1 year, notified): changed since; left as it is",
        "entry \"Ann\" (level 50, 1 year) comes back at the end of REGISTER.DAT: the entries "
        "around its place changed since",
        "entry \"Dee\" (level 50, 1 year) comes back at 2, where the change dropped it",
        "the notice of user 2 \"Bob\" file notices/2.BBS stays: it was delivered"},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h(c.change.with_terminal, c.change.args);
    c.change.setup(h);
    RunToEnd([&] { c.change.run(h); });
    c.since(h);
    const UndoRun r = Undo(h);
    EXPECT_EQ(r.code, c.code) << r.out;
    for (const std::string& line : c.said) {
      EXPECT_NE(r.out.find("  " + line + "\n"), std::string::npos) << line << "\n" << r.out;
    }
  }
}

// Two undos in a row undo two changes, the later first; then there is
// nothing left to undo. An undo of the undo's own lines is the change again.
TEST(Undo, TwoUndosInARowUndoTwoChanges) {
  const Scenario subscribe = ConsoleCommandScenarios()[0];
  Harness h;
  subscribe.setup(h);
  const Bytes users = Users(h), reg = Register(h);
  RunToEnd([&] { subscribe.run(h); });
  const Bytes subscribed_users = Users(h), subscribed_reg = Register(h);
  h.term.Type("5\r");
  RunToEnd([&] { KILLSUB(*h.state); });
  ASSERT_NE(Users(h), subscribed_users);

  const std::uint64_t before_undo = ChangeLogSize(h.fs);
  EXPECT_EQ(Undo(h).code, 0);
  EXPECT_EQ(Users(h), subscribed_users);
  EXPECT_EQ(Register(h), subscribed_reg);

  // The undo's lines, undone in turn, make the kill again.
  LoggedChange undo = LinesFrom(h.fs, before_undo);
  EXPECT_TRUE(undo.IsUndo()) << undo.text;
  UndoPlan again;
  UndoError error;
  ASSERT_TRUE(PlanUndo(h.fs, undo, "TWUSERS.DAT", "REGISTER.DAT", &again, &error)) << error.text;
  EXPECT_EQ(again.left, 0);
  std::vector<USERS> killed = Edited(UndoUsers(again), h.Users());
  EXPECT_EQ(killed[1].SECURITYLEVEL, 5);
  EXPECT_EQ(killed[1].SUBSCRIPTIONDATE, 0);
  EXPECT_EQ(killed[2].SECURITYLEVEL, 5);
  EXPECT_EQ(RegisterBytes(Edited(UndoEntries(again), h.Register())),
            RegisterBytes({MakeEntry("Cid", 2), MakeEntry("Bob", 3)}));

  EXPECT_EQ(Undo(h).code, 0);
  EXPECT_EQ(Users(h), users);
  EXPECT_EQ(Register(h), reg);
  const UndoRun none = Undo(h);
  EXPECT_EQ(none.code, 1);
  EXPECT_NE(none.out.find("Nothing to undo"), std::string::npos) << none.out;
  EXPECT_EQ(Users(h), users);
}

TEST(Undo, BadUseIsExitTwoAndTouchesNothing) {
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"--dry-run", "--dry-run"}, {"--now"}, {"notices", "more"}, {"no-such-dir"}}) {
    Harness h;
    h.SetUsers({MakeUser("Ann")});
    h.SetRegister({});
    const std::vector<std::string> names = h.fs.Names();
    EXPECT_EQ(Undo(h, args).code, 2) << args[0];
    EXPECT_EQ(h.fs.Names(), names);
  }
}

}  // namespace
}  // namespace tw
