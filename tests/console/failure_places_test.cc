// What a stop in the middle of a command tells: a failed rename of the user
// file and of the register print a place of their own in each command and
// the event run, the same on every run; and a directory listing that fails
// while a name is looked up stops the command with the listing's number
// instead of guessing a spelling.
#include <set>

#include "support/sweep_scenarios.h"

namespace tw {
namespace {

// The message of the run of `s` in which the rename of `from` fails (a
// target that appears at that moment: 5).
std::string RenameFailure(const Scenario& s, const std::string& from) {
  Harness h(s.with_terminal, s.args);
  s.setup(h);
  h.fs.before_op = [&](FsOp op, const std::string& path) {
    return op == FsOp::kRename && path == from ? 5 : 0;
  };
  ProgramEnd end = RunUntilWaiting([&] { s.run(h); });
  EXPECT_EQ(end.code, 5) << s.name << " " << from;
  return end.message;
}

TEST(FailurePlaces, EachRenameOfEachCommandHasItsOwnPlace) {
  std::vector<Scenario> scenarios = ConsoleCommandScenarios();
  scenarios.push_back(EventScenario());
  std::set<std::string> places;
  int failures = 0;
  for (const Scenario& s : scenarios) {
    for (const char* live : {"TWUSERS.DAT", "REGISTER.DAT"}) {
      std::string message = RenameFailure(s, live);
      EXPECT_EQ(RenameFailure(s, live), message) << "the place must be stable";
      places.insert(message);
      ++failures;
    }
  }
  EXPECT_EQ(places.size(), static_cast<std::size_t>(failures));
}

TEST(FailurePlaces, AFailedListingStopsInsteadOfGuessing) {
  for (Scenario s : ConsoleCommandScenarios()) {
    SCOPED_TRACE(s.name);
    Harness h(s.with_terminal, s.args);
    s.setup(h);
    // The host spells its user file in lower case.
    const Bytes users = *h.fs.Get("TWUSERS.DAT");
    const Bytes reg = *h.fs.Get("REGISTER.DAT");
    h.fs.Erase("TWUSERS.DAT");
    h.fs.Put("twusers.dat", users);
    h.fs.before_op = [](FsOp op, const std::string&) { return op == FsOp::kList ? 5 : 0; };
    ProgramEnd end = RunUntilWaiting([&] { s.run(h); });
    ExpectRuntimeError(end, 5);
    EXPECT_NE(end.diagnostic.find("cannot list the directory of"), std::string::npos)
        << end.diagnostic;
    EXPECT_EQ(h.fs.Names(), (std::vector<std::string>{"REGISTER.DAT", "twusers.dat"}));
    EXPECT_EQ(h.fs.Get("twusers.dat"), users);
    EXPECT_EQ(h.fs.Get("REGISTER.DAT"), reg);
  }
}

}  // namespace
}  // namespace tw
