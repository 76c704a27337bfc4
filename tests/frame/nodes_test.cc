// A change waits while a node of the board has a record file open: the
// event run says so once on standard error and gives up after its bound
// with nothing changed, the console shows the holder and waits until the
// file is closed or the break key is pressed.
#include "frame/nodes.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "console/console_fixture.h"
#include "entry/twrgstr.h"

namespace tw {
namespace {

// TWRGSTR_NODE_WAIT for the life of the object.
class NodeWait {
 public:
  explicit NodeWait(const char* value) {
    if (value) {
      ::setenv("TWRGSTR_NODE_WAIT", value, 1);
    } else {
      ::unsetenv("TWRGSTR_NODE_WAIT");
    }
  }
  ~NodeWait() { ::unsetenv("TWRGSTR_NODE_WAIT"); }
};

// Amy's subscription ran out: the run puts her back to level 10.
void ExpiredBoard(Harness& h) {
  h.SetUsers({MakeUser("Amy", 60, Stamp(2020, 1, 1)), MakeUser("Bob", 20)});
  h.SetRegister({MakeEntry("Amy", 1, 60)});
  h.fs.MakeDir("notices");
  h.fs.Put("WARNING.JVB", std::string("Renew.\r\n"));
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

TEST(NodeWait, TheBoundIsTheOptionElseTheEnvironmentElseAQuarterOfAnHour) {
  const struct {
    std::vector<std::string> args;
    const char* env;
    long seconds;
  } cases[] = {
      {{"/E", "10", "notices"}, nullptr, 900},
      {{"/E", "10", "notices"}, "90", 90},
      {{"/E", "10", "notices"}, "0", 0},
      {{"/E", "10", "notices"}, "soon", 900},
      {{"/E", "10", "notices", "/W:300"}, "90", 300},
      {{"/E", "10", "notices", "/w:0"}, nullptr, 0},
      {{"/E", "10", "notices", "/W:-5"}, "90", 90},
      // In the directory's place it is the directory.
      {{"/E", "10", "/W:300"}, nullptr, 900},
  };
  for (const auto& c : cases) {
    NodeWait wait(c.env);
    Harness h(false, c.args);
    EXPECT_EQ(NodeWaitSeconds(*h.state), c.seconds) << c.args.back() << " " << (c.env ? c.env : "");
  }
}

// Unattended, the run says once who holds which file, gives up at the end
// of the wait with its own exit code, and no record file is touched.
TEST(NodeWait, TheEventRunGivesUpNamingTheHolderWithNothingChanged) {
  const struct {
    const char* file;
    std::vector<FileHolder> holders;
    std::string named;
    std::string loss;
  } cases[] = {
      {"TWUSERS.DAT", {{1234, "dosemu2.bin"}}, "process 1234 (dosemu2.bin)", "it writes"},
      {"REGISTER.DAT", {{0, ""}}, "a process whose number is not known", "it writes"},
      {"TWUSERS.DAT",
       {{1234, "dosbox"}, {1240, "dosbox"}},
       "processes 1234 (dosbox) and 1240 (dosbox)",
       "they write"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.named);
    NodeWait wait("0");
    Harness h(false, {"/E", "10", "notices"});
    ExpiredBoard(h);
    const Bytes users = *h.fs.Get("TWUSERS.DAT");
    const Bytes reg = *h.fs.Get("REGISTER.DAT");
    h.fs.holders[c.file] = c.holders;
    testing::internal::CaptureStderr();
    ProgramEnd end = RunToEnd([&] { TWRGSTR(*h.state); });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(end.code, kNodeWaitExit);
    EXPECT_EQ(end.message, "");  // no runtime error line
    const std::string waited = c.named + " to close " + c.file;
    EXPECT_EQ(err,
              "twrgstr: waiting for " + waited + "; a change now would lose what " + c.loss + "\n");
    EXPECT_EQ(end.diagnostic, "gave up waiting for " + waited +
                                  " after 0 seconds, to run the expiry event; nothing was changed");
    EXPECT_EQ(h.fs.Get("TWUSERS.DAT"), users);
    EXPECT_EQ(h.fs.Get("REGISTER.DAT"), reg);
    for (const char* work : {"TWINTENT.JVB", "TWUSERS.JVB", "TWRUNOUT.JVB", "TWRGSTR.LOG"}) {
      EXPECT_FALSE(h.fs.Has(work)) << work;
    }
  }
}

// The node closes the file while the run waits: the run goes on, having
// said so once however long it waited.
TEST(NodeWait, TheEventRunGoesOnOnceTheNodeHasClosedTheFile) {
  NodeWait wait(nullptr);
  Harness h(false, {"/E", "10", "notices"});
  ExpiredBoard(h);
  h.fs.holders["TWUSERS.DAT"] = {{4321, "dosbox"}};
  h.fs.on_holders = [&](const std::string&) {
    if (h.fs.holder_looks == 3) h.fs.holders.clear();
  };
  testing::internal::CaptureStderr();
  ProgramEnd end = RunToEnd([&] { TWRGSTR(*h.state); });
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(end.code, -1) << end.message << end.diagnostic;
  EXPECT_EQ(Count(err, "waiting for process 4321 (dosbox) to close TWUSERS.DAT"), 1u) << err;
  EXPECT_EQ(h.Users()[0].SECURITYLEVEL, 10);
  EXPECT_TRUE(h.Register().empty());
}

// At the console the sysop sees who holds the file and leaves with the
// break key, nothing changed; or the node closes it and the command goes
// on.
TEST(NodeWait, TheConsoleShowsTheHolderAndWaitsOrLeaves) {
  struct Case {
    const char* what;
    std::string keys;
    std::function<void(State&)> command;
    std::string shown;
  } cases[] = {
      {"subscribe", "60\r1\r", SUBSCRIBEUSER, "Waiting to subscribe: process 77 (dosemu2.bin)"},
      {"change", "60\r1\r", CHANGESUB, "Waiting to change the subscription: process 77"},
      {"kill", "5\r", KILLSUB, "Waiting to kill the subscription: process 77"},
  };
  for (const Case& c : cases) {
    for (bool leave : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (leave ? " left" : " waited"));
      Harness h;
      h.SetUsers({MakeUser("Ann Lee", 50), MakeUser("Bob")});
      h.SetRegister({MakeEntry("Ann Lee", 1)});
      const Bytes users = *h.fs.Get("TWUSERS.DAT");
      const Bytes reg = *h.fs.Get("REGISTER.DAT");
      MenuReady(h, MakeUser("Ann Lee", 50));
      h.fs.holders["TWUSERS.DAT"] = {{77, "dosemu2.bin"}};
      h.term.Type(c.keys);
      std::string shown;
      h.fs.on_holders = [&](const std::string&) {
        if (h.fs.holder_looks < 3) return h.term.Idle(1);
        for (int y = 13; y <= 23; ++y) shown += ScreenText(h, y, 2, 79);
        if (leave) return h.term.PressBreak();
        h.fs.holders.clear();  // gone from the next look on
        h.term.Idle(1);
      };
      ProgramEnd end = RunUntilWaiting([&] { c.command(*h.state); });
      EXPECT_NE(shown.find(c.shown), std::string::npos) << shown;
      EXPECT_NE(shown.find("has TWUSERS.DAT open;"), std::string::npos) << shown;
      EXPECT_NE(shown.find("a change now would lose what it writes. Ctrl-C leaves."),
                std::string::npos)
          << shown;
      if (leave) {
        EXPECT_EQ(end.code, 255);
        EXPECT_EQ(h.fs.Get("TWUSERS.DAT"), users);
        EXPECT_EQ(h.fs.Get("REGISTER.DAT"), reg);
        EXPECT_FALSE(h.fs.Has("TWINTENT.JVB"));
      } else {
        EXPECT_EQ(end.code, -1) << end.message;
        EXPECT_NE(h.fs.Get("REGISTER.DAT"), reg);
      }
    }
  }
}

}  // namespace
}  // namespace tw
