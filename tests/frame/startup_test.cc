/*
 * Checks how arguments are joined into one command tail and split again, how the event switch is
 * told from its lookalikes, and how start-up copies TWUSERS.DAT to USERBACK.JVB. The start-up
 * cases seed a file system in memory, run STARTUP and compare the copy byte for byte. A start that
 * fails must leave the earlier USERBACK.JVB as it was.
 */
#include "frame/startup.h"

#include <gtest/gtest.h>

#include "support/fixtures.h"
#include "support/program_end.h"

namespace tw {
namespace {

TEST(CommandTail, SplitsLikeDos) {
  struct {
    std::vector<std::string> argv;
    std::vector<std::string> args;
  } cases[] = {
      {{}, {}},
      {{"/E", "10", "C:\\NOTICES"}, {"/E", "10", "C:\\NOTICES"}},
      {{"  /E\t", "5"}, {"/E", "5"}},                // blanks and tabs separate
      {{"/E 10 notices"}, {"/E", "10", "notices"}},  // quoting gives no shelter
      {{"a\x01"
        "b"},
       {"a", "b"}},  // every code <= 32 separates
      {{"\xff\x80"}, {"\xff\x80"}},
      {{"", "x"}, {"x"}},
  };
  // Each case passes through both functions, so blanks inside an argument separate just as those
  // put between arguments do: the single "/E 10 notices" comes back as three.
  for (const auto& c : cases) {
    EXPECT_EQ(SplitCommandTail(CommandTail(c.argv)), c.args) << c.argv.size();
  }
  // 100 letters, a blank and 100 more make 201 characters; the cut at 127 keeps the a's, the blank
  // and 26 b's.
  std::string tail = CommandTail({std::string(100, 'a'), std::string(100, 'b')});
  EXPECT_EQ(tail.size(), 127u);
}

TEST(CommandTail, EventModeOnlyForExactSwitch) {
  struct {
    std::vector<std::string> args;
    bool event;
  } cases[] = {
      {{}, false},      {{"/E"}, true},  {{"/e", "x"}, true}, {{"/EVENT"}, false},
      {{"/E1"}, false}, {{"-E"}, false}, {{"E"}, false},      {{"//E"}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsEventMode(c.args), c.event) << (c.args.empty() ? "" : c.args[0]);
  }
}

TEST(Startup, CopiesTheUserFileAndBindsTheHandles) {
  Harness h;
  std::vector<USERS> users = {MakeUser("Ann"), MakeUser("Bob")};
  users[1].USERNAME.bytes[20] = 0xEE;  // junk behind the length is copied too
  h.SetUsers(users);
  // The exact comparison below fails if any of these old bytes outlive the new copy.
  h.fs.Put("USERBACK.JVB", std::string(1000, 'o'));
  STARTUP(*h.state);
  EXPECT_EQ(*h.fs.Get("USERBACK.JVB"), UserBytes(users));
  EXPECT_EQ(h.state->F.name(), "TWUSERS.DAT");
  EXPECT_EQ(h.state->G.name(), "REGISTER.DAT");
  EXPECT_EQ(h.state->H.name(), "TWUSERS.JVB");
  EXPECT_EQ(h.state->I.name(), "TWRUNOUT.JVB");
  EXPECT_EQ(h.state->J.name(), "TWNOTIFY.JVB");
  EXPECT_FALSE(h.state->F.is_open());
  EXPECT_FALSE(h.state->H.is_open());
  EXPECT_EQ(h.con->attr(), 0x0F);
}

TEST(Startup, Failures) {
  struct {
    const char* what;
    std::function<void(MemFileSystem&)> setup;
    int code;
    std::optional<Bytes> userback;  // what USERBACK.JVB holds afterwards
  } cases[] = {
      {"no user file", [](MemFileSystem&) {}, 2, Bytes{'o', 'l', 'd'}},
      {"read-only user file",
       [](MemFileSystem& fs) {
         fs.Put("TWUSERS.DAT", UserBytes({MakeUser("A")}));
         fs.SetReadOnly("TWUSERS.DAT", true);
       },
       5, Bytes{'o', 'l', 'd'}},
      {"read-only start-up copy",
       [](MemFileSystem& fs) {
         fs.Put("TWUSERS.DAT", UserBytes({MakeUser("A")}));
         fs.SetReadOnly("USERBACK.JVB", true);
       },
       5, Bytes{'o', 'l', 'd'}},
      {"partial last record",
       [](MemFileSystem& fs) {
         Bytes b = UserBytes({MakeUser("A"), MakeUser("B")});
         b.resize(b.size() - 1);
         fs.Put("TWUSERS.DAT", b);
       },
       // The copy of the last good start is what is needed now.
       100, Bytes{'o', 'l', 'd'}},
  };
  for (auto& c : cases) {
    Harness h;
    // Put in place before the setup, so that the read-only case marks a file that already exists.
    h.fs.Put("USERBACK.JVB", std::string("old"));
    c.setup(h.fs);
    EXPECT_EQ(RunToEnd([&] { STARTUP(*h.state); }).code, c.code) << c.what;
    EXPECT_EQ(h.fs.Get("USERBACK.JVB"), c.userback) << c.what;
  }
}

// No records is a good start, not an error: the copy must exist and be empty, since a missing file
// would not equal Bytes{}.
TEST(Startup, EmptyUserFileGivesAnEmptyCopy) {
  Harness h;
  h.fs.Put("TWUSERS.DAT", Bytes{});
  STARTUP(*h.state);
  EXPECT_EQ(h.fs.Get("USERBACK.JVB"), Bytes{});
}

}  // namespace
}  // namespace tw
