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
                             FieldsLine(FixedNow(), 1, before, after),
                             ChangeLine(FixedNow() + 3600, "kill", 3, before, after, 4),
                             FieldsLine(FixedNow() + 3600, 3, before, after),
                         }));
  EXPECT_EQ(log.lines()[1].substr(20),
            "fields user 1 name 416e6e level 10 -> 10 date 5a610000 -> 00000000");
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
     {"begin subscribe \"Ann\" level 50 years 2",
      "subscribe user 2 \"Ann\" level 10 -> 50 start 2026-12-22 years 2",
      "fields user 2 name 416e6e level 10 -> 50 date 5a610000 -> 5d960000",
      "subscribe user 3 \"Ann\" level 20 -> 50 start 2026-12-22 years 2",
      "fields user 3 name 416e6e level 20 -> 50 date 00000000 -> 5d960000",
      "entry added at 0 bytes "
      "03416e6e0000000000000000000000000000000000000000000000000000000200320000"}},
    {"change",
     CHANGESUB,
     "60 3\r",
     {"begin change \"Ann\" level 60 years 3",
      "change user 2 \"Ann\" level 10 -> 60 start 2025-03-01 years 3",
      "fields user 2 name 416e6e level 10 -> 60 date 5a610000 -> 5a610000",
      "change user 3 \"Ann\" level 20 -> 60 start none years 3",
      "fields user 3 name 416e6e level 20 -> 60 date 00000000 -> 00000000",
      "entry added at 0 bytes "
      "03416e6e00000000000000000000000000000000000000000000000000000003003c0000",
      // Ann's old entry stood after Cid, at the end.
      "entry dropped at 2 around 5824fb72aff1c5d5 bytes "
      "03416e6e0000000000000000000000000000000000000000000000000000000100320000"}},
    {"kill",
     KILLSUB,
     "5\r",
     {"begin kill \"Ann\" level 5",
      "entry dropped at 1 around 5824fb72aff1c5d5 bytes "
      "03416e6e0000000000000000000000000000000000000000000000000000000100320000",
      "kill user 2 \"Ann\" level 10 -> 5 start 2025-03-01 years -",
      "fields user 2 name 416e6e level 10 -> 5 date 5a610000 -> 00000000",
      "kill user 3 \"Ann\" level 20 -> 5 start none years -",
      "fields user 3 name 416e6e level 20 -> 5 date 00000000 -> 00000000"}},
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
  EXPECT_EQ(
      Lines(b.h.fs.GetText("TWRGSTR.LOG")),
      (std::vector<std::string>{
          Stamp0() + " begin run level 10",
          Stamp0() + " expire user 1 \"Amy\" level 50 -> 10 start 2025-12-01 years 1",
          Stamp0() + " fields user 1 name 416d79 level 50 -> 10 date 5b810000 -> 00000000",
          Stamp0() + " entry dropped at 0 around ac65732788fcd630 bytes "
                     "03416d790000000000000000000000000000000000000000000000000000000100320000",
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

// A failure anywhere in a command: the lines of every rewrite that stands
// and none of one that does not. A rewrite stands once its file is on
// disk and its backup is gone; its lines go in between, so a failure of
// the log itself leaves the backup for recovery to finish from.
TEST(ChangeLog, ALineForEveryChangeThatStandsAndNoOther) {
  auto user_lines = [](const std::string& log) {
    return log.find(" user 2 ") != std::string::npos;
  };
  auto entry_lines = [](const std::string& log) {
    return log.find(" entry ") != std::string::npos;
  };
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
      bool register_changed = h.fs.Get("REGISTER.DAT") == done.fs.Get("REGISTER.DAT");
      bool users_stand = users_changed && !h.fs.Has("TWUSERS.JVB");
      bool register_stands = register_changed && !h.fs.Has("TWRUNOUT.JVB");
      std::string log = h.fs.GetText("TWRGSTR.LOG");
      const std::string all = done.fs.GetText("TWRGSTR.LOG");
      std::string where =
          std::string(c.name) + ", failure " + std::to_string(n) + " on " + failed_on;
      // Whole appends of the uninterrupted run, in its order.
      EXPECT_EQ(all.substr(0, log.size()), log) << where;
      if (users_stand) {
        EXPECT_TRUE(user_lines(log)) << where;
      }
      if (!users_changed) {
        EXPECT_FALSE(user_lines(log)) << where;
      }
      if (register_stands) {
        EXPECT_TRUE(entry_lines(log)) << where;
      }
      if (!register_changed) {
        EXPECT_FALSE(entry_lines(log)) << where;
      }
      if (failed_on == "TWRGSTR.LOG") {
        // Its size for the intent, before any change; or lines of a
        // rewrite, after its file is on disk and before its backup goes.
        bool before_any = !users_changed && !register_changed && !h.fs.Has("TWINTENT.JVB");
        EXPECT_TRUE(before_any || (users_changed && h.fs.Has("TWUSERS.JVB")) ||
                    (register_changed && h.fs.Has("TWRUNOUT.JVB")))
            << where;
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

namespace tw {
namespace {

// The lines an undo reads come back exactly as written, every byte of a
// name and an entry included; a line cut or altered is none of them.
TEST(UndoLine, EveryFormReadsBackExactly) {
  USERS before = MakeUser(std::string("A\x1b\"\xff", 4), -32768, Stamp(2025, 3, 1));
  USERS after = before;
  after.SECURITYLEVEL = 32767;
  after.SUBSCRIPTIONDATE = -1;
  REGISTRATION e = MakeEntry("Bob", 65535, -5, 7);
  e.USERNAME.bytes[29] = 0x99;  // behind the name
  REGISTRATION marked = e;
  marked.NOTIFIED = 1;

  std::optional<UndoLine> f = ParseUndoLine(FieldsLine(FixedNow(), 2147483647, before, after));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->kind, UndoLine::kFields);
  EXPECT_EQ(f->user, 2147483647);
  EXPECT_EQ(f->name, std::string("A\x1b\"\xff", 4));
  EXPECT_EQ(f->level_before, -32768);
  EXPECT_EQ(f->level_after, 32767);
  EXPECT_EQ(f->date_before, before.SUBSCRIPTIONDATE);
  EXPECT_EQ(f->date_after, -1);

  std::optional<UndoLine> d = ParseUndoLine(DroppedLine(FixedNow(), 7, 0xfedcba9876543210, e));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->kind, UndoLine::kDropped);
  EXPECT_EQ(d->at, 7u);
  EXPECT_EQ(d->around, 0xfedcba9876543210u);
  EXPECT_TRUE(SameEntry(d->entry, e));
  std::optional<UndoLine> a = ParseUndoLine(AddedLine(FixedNow(), 0, e));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->kind, UndoLine::kAdded);
  EXPECT_TRUE(SameEntry(a->entry, e));
  std::optional<UndoLine> m = ParseUndoLine(MarkedLine(FixedNow(), 3, e, marked));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->kind, UndoLine::kMarked);
  EXPECT_EQ(m->at, 3u);
  EXPECT_TRUE(SameEntry(m->entry, e));
  EXPECT_TRUE(SameEntry(m->marked, marked));
  std::optional<UndoLine> b = ParseUndoLine(BeginLine(FixedNow(), "run level 10"));
  ASSERT_TRUE(b);
  EXPECT_EQ(b->kind, UndoLine::kBegin);
  EXPECT_EQ(b->text, "run level 10");
  EXPECT_EQ(b->stamp, Stamp0());

  for (std::string bad :
       {FieldsLine(FixedNow(), 1, before, after) + " ", AddedLine(FixedNow(), 0, e).substr(0, 100),
        Stamp0() + " fields user 1 name 41 level 40000 -> 1 date 00000000 -> "
                   "00000000",
        Stamp0() + " entry added at 0 bytes " + std::string(72, 'A'), Stamp0() + " begin ",
        Stamp0() + " kill user 2"}) {
    EXPECT_FALSE(ParseUndoLine(bad)) << bad;
  }
}

}  // namespace
}  // namespace tw
