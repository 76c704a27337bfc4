// One event run lists the board directory once, however many of its names
// are missing or spelled otherwise, and the names it keeps lead to the
// same files as a listing for every lookup would.
#include <gtest/gtest.h>

#include "entry/twrgstr.h"
#include "event/event_fixture.h"

namespace tw {
namespace {

struct Listed {
  int board = 0;  // listings of the board directory
  std::map<std::string, Bytes> files;
};

// A board that ends one subscription and sends one notice, its files
// spelled as `users`, `reg` and `warning`, and a leftover-free start.
void Fill(Harness& h, const char* users, const char* reg, const char* warning) {
  h.fs.MakeDir("notices");
  h.fs.Put(users, UserBytes({MakeUser("Amy", 60, Stamp(2024, 3, 1)),
                             MakeUser("Cy", 55, Stamp(2025, 12, 30)), MakeUser("Dee")}));
  h.fs.Put(reg, RegisterBytes({MakeEntry("Amy", 1), MakeEntry("Cy", 1)}));
  h.fs.Put(warning, kWarning);
}

template <typename Run>
Listed RunCounting(const char* users, const char* reg, const char* warning, Run run) {
  Harness h(false, {"/E", "10", "notices"});
  Fill(h, users, reg, warning);
  Listed out;
  h.fs.before_op = [&](FsOp op, const std::string& path) {
    if (op == FsOp::kList && path.empty()) ++out.board;
    return 0;
  };
  ProgramEnd end = RunToEnd([&] { run(*h.state); });
  EXPECT_EQ(end.code, -1) << end.message << " " << end.diagnostic;
  for (const std::string& name : h.fs.Names()) out.files[name] = *h.fs.Get(name);
  return out;
}

TEST(BoardListing, OneEventRunListsTheBoardDirectoryOnce) {
  const struct {
    const char* what;
    const char* users;
    const char* reg;
    const char* warning;
  } cases[] = {
      {"names as the program spells them", "TWUSERS.DAT", "REGISTER.DAT", "WARNING.JVB"},
      {"names in lower case", "twusers.dat", "register.dat", "warning.jvb"},
      {"names of mixed case", "TwUsers.Dat", "REGISTER.DAT", "Warning.Jvb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Listed run = RunCounting(c.users, c.reg, c.warning, [](State& s) { TWRGSTR(s); });
    EXPECT_EQ(run.board, 1);
    // The same steps without the lock keep no names: a listing for every
    // name not found under its own spelling, and the same files.
    const Listed each = RunCounting(c.users, c.reg, c.warning, [](State& s) {
      STARTUP(s);
      EVENT(s);
    });
    EXPECT_GT(each.board, 1);
    EXPECT_EQ(run.files, each.files);
    ASSERT_TRUE(run.files.count(c.users));
    EXPECT_EQ(run.files.count("notices/2.BBS"), 1u);
  }
}

}  // namespace
}  // namespace tw
