// The change log: one line per user record a committed command or run
// changed, and none for a change that did not commit.
#include "data/change_log.h"

#include <gtest/gtest.h>

#include <regex>

#include "console/commands.h"
#include "console/console_fixture.h"
#include "data/cp437.h"
#include "event/event_fixture.h"
#include "support/mem_file_system.h"
#include "support/program_end.h"

namespace tw {
namespace {

std::time_t FixedNow() { return 1798000000; }

std::string Stamp0() {
  std::tm tm{};
  std::time_t t = FixedNow();
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  return buf;
}

TEST(ChangeLine, NamesAsUtf8WithControlsEscaped) {
  USERS before = MakeUser("x", 10, Stamp(2026, 3, 1));
  USERS after = before;
  after.USERNAME.assign(std::string("A\x1b[2J\"\\\x81\x7f", 9));
  after.SECURITYLEVEL = 50;
  EXPECT_EQ(ChangeLine(FixedNow(), "change", 7, before, after, 2),
            Stamp0() +
                " change user 7 \"A\\x1b[2J\\\"\\\\\xc3\xbc\\x7f\" level 10 -> 50 start "
                "2026-03-01 years 2");
  // Every character above 127 as the console shows it.
  for (int c = 0x80; c < 0x100; ++c) {
    after.USERNAME.assign(std::string(1, static_cast<char>(c)));
    std::string line = ChangeLine(FixedNow(), "kill", 1, before, after, -1);
    EXPECT_NE(line.find("\"" + Cp437ToUtf8(std::string(1, static_cast<char>(c))) + "\""),
              std::string::npos)
        << c;
  }
}

// Each line carries the moment its record was seen, from the clock it
// was given; records the change is not about count, but get no line.
TEST(ChangeLog, StampsEachLineWithTheClockWhenItsRecordIsSeen) {
  FixedClock clock;
  ChangeLog log(clock, "kill");
  USERS before = MakeUser("Ann", 10, Stamp(2025, 3, 1));
  USERS after = before;
  after.SUBSCRIPTIONDATE = 0;
  clock.SetNow(FixedNow());
  log.Saw(before, after, true);
  clock.SetNow(FixedNow() + 61);
  log.Saw(before, before, false);
  clock.SetNow(FixedNow() + 3600);
  log.Saw(before, after, true, 4);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             ChangeLine(FixedNow(), "kill", 1, before, after, -1),
                             ChangeLine(FixedNow() + 3600, "kill", 3, before, after, 4),
                         }));
}

struct Command {
  const char* name;
  void (*run)(State&);
  const char* keys;
  std::vector<std::string> want;  // after the time stamp
};

const Command kCommands[] = {
    {"subscribe",
     SUBSCRIBEUSER,
     "50\r2\r",
     {"subscribe user 2 \"Ann\" level 10 -> 50 start 2026-12-22 years 2",
      "subscribe user 3 \"Ann\" level 20 -> 50 start 2026-12-22 years 2"}},
    {"change",
     CHANGESUB,
     "60 3\r",
     {"change user 2 \"Ann\" level 10 -> 60 start 2025-03-01 years 3",
      "change user 3 \"Ann\" level 20 -> 60 start none years 3"}},
    {"kill",
     KILLSUB,
     "5\r",
     {"kill user 2 \"Ann\" level 10 -> 5 start 2025-03-01 years -",
      "kill user 3 \"Ann\" level 20 -> 5 start none years -"}},
};

void Board(Harness& h, const Command& c) {
  USERS ann = MakeUser("Ann", 10, Stamp(2025, 3, 1));
  h.SetUsers({MakeUser("Bob"), ann, MakeUser("Ann", 20)});
  h.SetRegister({MakeEntry("Cid", 2), MakeEntry("Ann", 1)});
  h.fs.Put("TWRGSTR.LOG", std::string("earlier line\n"));
  h.clock.SetNow(FixedNow());
  MenuReady(h, ann);
  h.term.Type(c.keys);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    lines.push_back(text.substr(start, nl - start));
  }
  EXPECT_EQ(start, text.size()) << "every line ends in LF";
  return lines;
}

TEST(ChangeLog, EachCommandAppendsALinePerUserOfTheName) {
  for (const Command& c : kCommands) {
    Harness h;
    Board(h, c);
    ASSERT_EQ(RunToEnd([&] { c.run(*h.state); }).code, -1) << c.name;
    std::vector<std::string> want = {"earlier line"};
    for (const auto& w : c.want) want.push_back(Stamp0() + " " + w);
    EXPECT_EQ(Lines(h.fs.GetText("TWRGSTR.LOG")), want) << c.name;
  }
}

TEST(ChangeLog, EventRunLogsEachUserPutBackAndANewLogIsCreated) {
  EventBoard b;
  b.h.clock.SetNow(FixedNow());
  b.h.SetUsers({MakeUser("Amy", 50, Stamp(2025, 12, 1)), MakeUser("Bo", 50, Stamp(2026, 6, 1))});
  b.h.SetRegister({MakeEntry("Amy", 1), MakeEntry("Bo", 1)});
  ASSERT_EQ(b.Run(), -1);
  // The user put back, her notice once it is on disk, then the run's line.
  EXPECT_EQ(Lines(b.h.fs.GetText("TWRGSTR.LOG")),
            (std::vector<std::string>{
                Stamp0() + " expire user 1 \"Amy\" level 50 -> 10 start 2025-12-01 years 1",
                Stamp0() + " notice user 1 \"Amy\" file notices/1.BBS",
                Stamp0() + " run level 10: 1 user put back, 1 entry dropped, 1 notice written, 0 "
                           "entries marked"}));
  // A run that changes nothing writes nothing, not even its summary: an
  // entry already notified, and one that matches no user.
  EventBoard quiet;
  quiet.h.SetUsers({MakeUser("Bo", 50, Stamp(2026, 1, 10)), MakeUser("Cy", 50, Stamp(2026, 6, 1))});
  quiet.h.SetRegister({MakeEntry("Bo", 1, 50, 1), MakeEntry("Cy", 1), MakeEntry("Nobody", 1)});
  testing::internal::CaptureStderr();
  ASSERT_EQ(quiet.Run(), -1);
  // Standard error still says what the run did.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "twrgstr: run level 10: 0 users put back, 0 entries dropped, 0 notices written, 0 "
            "entries marked, 1 entry without a user skipped\n");
  EXPECT_FALSE(quiet.h.fs.Has("TWRGSTR.LOG"));
  EXPECT_EQ(quiet.h.fs.Names(),
            (std::vector<std::string>{"REGISTER.DAT", "TWUSERS.DAT", "WARNING.JVB"}));
}

// A failure anywhere in a command: a line for every change that stands and
// none for one that does not. The user file's change stands once it is on
// disk and its backup is gone; the line goes in between, so a failure of
// the log itself leaves the backup for recovery to finish from.
TEST(ChangeLog, ALineForEveryChangeThatStandsAndNoOther) {
  for (const Command& c : kCommands) {
    Harness done;
    Board(done, c);
    RunToEnd([&] { c.run(*done.state); });
    int checked = 0;
    for (int n = 0;; ++n) {
      Harness h;
      Board(h, c);
      int seen = 0;
      std::string failed_on;
      h.fs.before_op = [&](FsOp op, const std::string& path) {
        if (seen++ != n) return 0;
        failed_on = path;
        return op == FsOp::kWrite ? 101 : (op == FsOp::kRead ? 161 : 5);
      };
      ProgramEnd end = RunToEnd([&] { c.run(*h.state); });
      h.fs.before_op = nullptr;
      if (end.code == -1) break;  // past the last operation
      ++checked;
      bool users_changed = h.fs.Get("TWUSERS.DAT") == done.fs.Get("TWUSERS.DAT");
      bool stands = users_changed && !h.fs.Has("TWUSERS.JVB");
      std::string log = h.fs.GetText("TWRGSTR.LOG");
      std::string where =
          std::string(c.name) + ", failure " + std::to_string(n) + " on " + failed_on;
      if (log != "earlier line\n") {
        EXPECT_TRUE(users_changed) << where;
        EXPECT_EQ(log, done.fs.GetText("TWRGSTR.LOG")) << where;
      }
      if (stands) {
        EXPECT_EQ(log, done.fs.GetText("TWRGSTR.LOG")) << where;
      }
      if (failed_on == "TWRGSTR.LOG") {
        // Its size for the intent, before any change; or its lines, after
        // the user file is on disk and before the backup goes.
        bool before_any = !users_changed && !h.fs.Has("TWINTENT.JVB");
        EXPECT_TRUE(before_any || (users_changed && h.fs.Has("TWUSERS.JVB"))) << where;
      }
    }
    EXPECT_GT(checked, 20) << c.name;
  }
}

// However many lines a change gathers, some held in memory and the rest
// waiting in a temporary file, the log gets exactly their bytes after its
// earlier ones, in order; and a write of the log that fails midway is the
// append's error, at its place.
TEST(ChangeLog, AppendsEveryLineWhetherHeldInMemoryOrSpilled) {
  const std::string long_tail(1000, 'x');
  const std::size_t per_spill = ChangeLog::kSpillSize / (long_tail.size() + 1);
  struct Case {
    const char* what;
    std::size_t lines;
  } cases[] = {
      {"one line", 1},
      {"just under a spill", per_spill - 1},
      {"just over a spill", per_spill + 2},
      {"several spills", 3 * per_spill + 7},
  };
  for (const Case& c : cases) {
    MemFileSystem fs;
    fs.Put("TWRGSTR.LOG", "earlier line\n");
    FixedClock clock;
    ChangeLog log(clock, "notice");
    std::vector<std::string> want;
    std::string want_text = "earlier line\n";
    for (std::size_t i = 0; i < c.lines; ++i) {
      want.push_back(std::to_string(i) + " " + long_tail);
      log.Add(want.back());
      want_text += want.back() + "\n";
    }
    EXPECT_EQ(log.lines(), want) << c.what;
    ASSERT_EQ(RunToEnd([&] { log.Append(fs); }).code, -1) << c.what;
    EXPECT_EQ(fs.GetText("TWRGSTR.LOG"), want_text) << c.what;
    // Appended once: the lines are gone from the change.
    EXPECT_TRUE(log.lines().empty()) << c.what;
    ASSERT_EQ(RunToEnd([&] { log.Append(fs); }).code, -1) << c.what;
    EXPECT_EQ(fs.GetText("TWRGSTR.LOG"), want_text) << c.what;
  }
  // The second block of a spilled change fails to go in: 101, where any
  // failed write of the log stops.
  FixedClock clock;
  auto append_failing_write = [&](ChangeLog& log, int failing) {
    MemFileSystem fs;
    fs.Put("TWRGSTR.LOG", "");
    int writes = 0;
    fs.before_op = [&](FsOp op, const std::string&) {
      return op == FsOp::kWrite && ++writes == failing ? 101 : 0;
    };
    return RunToEnd([&] { log.Append(fs); });
  };
  ChangeLog small(clock, "notice");
  small.Add("a line");
  const ProgramEnd small_end = append_failing_write(small, 1);
  ChangeLog big(clock, "notice");
  for (std::size_t i = 0; i < per_spill + 2; ++i) big.Add(long_tail);
  const ProgramEnd big_end = append_failing_write(big, 2);
  EXPECT_EQ(big_end.code, 101);
  EXPECT_EQ(big_end.code, small_end.code);
  EXPECT_EQ(big_end.message, small_end.message);
}

}  // namespace
}  // namespace tw
