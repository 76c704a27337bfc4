// A termination signal that arrives while a command changes the files is
// acted on only at the next console call: the command's replace cycles run
// to their end first, so both files are complete and no backup is left.
#include <csignal>

#include "console/console_fixture.h"
#include "screen/signals.h"

namespace tw {
namespace {

std::vector<USERS> BoardUsers() {
  return {MakeUser("John Smith", 50, Stamp(2026, 1, 15)), MakeUser("Ann Lee"),
          MakeUser("Mary Jones", 50, Stamp(2025, 12, 1)), MakeUser("John Smith", 20)};
}

std::vector<REGISTRATION> BoardRegister() {
  return {MakeEntry("Mary Jones", 1), MakeEntry("John Smith", 1), MakeEntry("Old User", 2)};
}

struct SignalDuringCommand : ::testing::Test {
  void SetUp() override { InstallSignalHandlers(); }
  // A failed expectation must not leave the signal to the next test.
  void TearDown() override { ClearPendingSignal(); }
};

TEST_F(SignalDuringCommand, EndsAfterTheFileWorkAtTheNextConsoleCall) {
  struct Case {
    const char* keys;
    int signal;
    FsOp op;
    const char* path;
    int nth;  // the signal comes before the nth such operation on the path
  } cases[] = {
      {"S60\r2\r", SIGTERM, FsOp::kWrite, "TWUSERS.DAT", 1},
      {"S60\r2\r", SIGHUP, FsOp::kWrite, "REGISTER.DAT", 1},
      {"S60\r2\r", SIGTERM, FsOp::kSync, "TWUSERS.DAT", 1},
      {"C60\r2\r", SIGTERM, FsOp::kRead, "TWRUNOUT.JVB", 1},
      {"K12\r", SIGHUP, FsOp::kWrite, "REGISTER.DAT", 1},
      {"K12\r", SIGTERM, FsOp::kRead, "TWUSERS.JVB", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.keys) + " " + FsOpName(c.op) + " " + c.path);
    // The same command without a signal gives the files to expect.
    Harness calm;
    calm.SetUsers(BoardUsers());
    calm.SetRegister(BoardRegister());
    calm.term.Type(c.keys);
    ASSERT_EQ(RunConsole(calm).code, kWaiting);

    Harness h;
    h.SetUsers(BoardUsers());
    h.SetRegister(BoardRegister());
    int seen = 0;
    h.fs.before_op = [&](FsOp op, const std::string& path) {
      if (op == c.op && path == c.path && ++seen == c.nth) std::raise(c.signal);
      return 0;
    };
    h.term.Type(c.keys);
    ProgramEnd end = RunConsole(h);
    ASSERT_GE(seen, c.nth) << "the signal was never raised";
    EXPECT_EQ(end.code, 128 + c.signal);
    EXPECT_EQ(end.message, "");
    EXPECT_EQ(Files(h.fs), Files(calm.fs));
    EXPECT_EQ(h.fs.Names(),
              (std::vector<std::string>{"REGISTER.DAT", "TWRGSTR.LOG", "TWUSERS.DAT"}));
    EXPECT_NE(*h.fs.Get("TWUSERS.DAT"), UserBytes(BoardUsers()));
    EXPECT_NE(*h.fs.Get("REGISTER.DAT"), RegisterBytes(BoardRegister()));
    EXPECT_EQ(PendingSignal(), 0);
  }
}

}  // namespace
}  // namespace tw
