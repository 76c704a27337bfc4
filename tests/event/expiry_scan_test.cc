#include <gtest/gtest.h>

#include "event/event_fixture.h"

namespace tw {
namespace {

// The scan alone on one user and one entry: which list it lands on.
struct Dated {
  const char* what;
  std::int32_t subdate;
  std::uint16_t years;
  Date today;
  bool run_out;
  bool due;
};

TEST(ExpiryScan, DateRules) {
  const Dated cases[] = {
      {"end today", Stamp(2025, 12, 22), 1, {2026, 12, 22}, false, true},
      {"end yesterday", Stamp(2025, 12, 21), 1, {2026, 12, 22}, true, true},
      {"end in an earlier year, notice year past",
       Stamp(2024, 12, 25),
       1,
       {2026, 1, 5},
       true,
       false},
      {"notice date today", Stamp(2025, 3, 1), 1, {2026, 2, 1}, false, true},
      {"notice date tomorrow", Stamp(2025, 3, 1), 1, {2026, 1, 31}, false, false},
      {"ended earlier this year", Stamp(2025, 6, 15), 1, {2026, 12, 22}, true, true},
      {"January end, December before notice", Stamp(2026, 1, 10), 1, {2026, 12, 9}, false, false},
      {"January end, notice day in December", Stamp(2026, 1, 10), 1, {2026, 12, 10}, false, true},
      {"January end, 31 December", Stamp(2026, 1, 10), 1, {2026, 12, 31}, false, true},
      {"January end, January before the end", Stamp(2026, 1, 10), 1, {2027, 1, 5}, false, false},
      {"January end, January after the end", Stamp(2026, 1, 10), 1, {2027, 1, 11}, true, false},
      {"31 May end on 30 April", Stamp(2025, 5, 31), 1, {2026, 4, 30}, false, false},
      {"31 May end on 1 May", Stamp(2025, 5, 31), 1, {2026, 5, 1}, false, true},
      {"29 February start on 28 February", Stamp(2024, 2, 29), 1, {2025, 2, 28}, false, true},
      {"29 February start on 1 March", Stamp(2024, 2, 29), 1, {2025, 3, 1}, true, true},
      {"zero date, end year past", 0, 1, {2026, 12, 22}, true, false},
      {"zero date, end this year: month 0 run out, notice month wraps",
       0,
       46,
       {2026, 12, 22},
       true,
       false},
      {"zero date, end next year", 0, 47, {2026, 12, 22}, false, false},
      {"0 years, start today", Stamp(2026, 12, 22), 0, {2026, 12, 22}, false, true},
      {"0 years, start yesterday", Stamp(2026, 12, 21), 0, {2026, 12, 22}, true, true},
      {"years wrap in 16 bits", Stamp(2026, 6, 1), 65535, {2026, 12, 22}, true, false},
      {"time half alone is month 0 of 1980", 5, 46, {2026, 1, 1}, true, false},
  };
  for (const Dated& c : cases) {
    EventBoard b;
    b.h.SetUsers({MakeUser("Ann", 50, c.subdate)});
    b.h.SetRegister({MakeEntry("Ann", c.years, 50, 1)});
    b.h.clock.Set(c.today);
    SCANEXPIRY(b.s());
    auto runout = b.List("TWRUNOUT.JVB");
    auto notify = b.List("TWNOTIFY.JVB");
    EXPECT_EQ(runout.size(), c.run_out ? 1u : 0u) << c.what;
    EXPECT_EQ(notify.size(), c.due ? 1u : 0u) << c.what;
    // The lists hold exact copies of the entry, NOTIFIED included.
    for (const auto& list : {runout, notify}) {
      if (!list.empty()) {
        EXPECT_EQ(RegisterBytes(list), b.File("REGISTER.DAT")) << c.what;
      }
    }
  }
}

TEST(ExpiryScan, OutputAndListsInScanOrder) {
  EventBoard b;
  b.h.SetUsers({MakeUser("Amy", 50, Stamp(2025, 1, 2)),
                MakeUser("Jos\x82", 50, Stamp(2025, 12, 30)),
                MakeUser("amy", 50, Stamp(2020, 1, 1)), MakeUser("Amy", 50, Stamp(2026, 1, 20))});
  // "Ghost" matches no user, "amy" only its own record (case counts).
  b.h.SetRegister({MakeEntry("Ghost", 1), MakeEntry("Amy", 1), MakeEntry("Jos\x82", 1)});
  SCANEXPIRY(b.s());
  EXPECT_EQ(b.h.Output(),
            "Checking expiration dates for:\n"
            "   Amy\n"
            "   Amy\n"
            "   Jos\u00e9\n");
  // First Amy ended 2 Jan 2026; second Amy ends 20 Jan 2027, due since
  // 20 Dec; José ends 30 Dec 2026, due since 30 Nov.
  auto runout = b.List("TWRUNOUT.JVB");
  auto notify = b.List("TWNOTIFY.JVB");
  ASSERT_EQ(runout.size(), 1u);
  EXPECT_EQ(runout[0].USERNAME.str(), "Amy");
  ASSERT_EQ(notify.size(), 2u);
  EXPECT_EQ(notify[0].USERNAME.str(), "Amy");
  EXPECT_EQ(notify[1].USERNAME.str(), "Jos\x82");
  // Hand-over: the lists by name alone, every file closed; each later
  // pass opens what it reads.
  EXPECT_FALSE(b.s().I.is_open() || b.s().J.is_open() || b.s().G.is_open() ||
               b.s().F.is_open());
}

// A name is one line whatever it holds: control bytes are shown as glyphs.
TEST(ExpiryScan, ControlBytesInANameStayInItsLine) {
  EventBoard b;
  b.h.SetUsers({MakeUser("A\r\nB\x1b[2J", 50, Stamp(2026, 6, 1))});
  b.h.SetRegister({MakeEntry("A\r\nB\x1b[2J", 1)});
  SCANEXPIRY(b.s());
  EXPECT_EQ(b.h.Output(),
            "Checking expiration dates for:\n"
            "   A\u266a\u25d9B\u2190[2J\n");
}

TEST(ExpiryScan, EmptyRegisterPrintsOnlyTheHeadingAndDiscardsOldLists) {
  EventBoard b;
  b.h.SetUsers({MakeUser("Amy", 50, Stamp(2020, 1, 1))});
  b.h.SetRegister({});
  b.h.fs.Put("TWRUNOUT.JVB", Bytes{});
  b.h.fs.Put("TWNOTIFY.JVB", RegisterBytes({MakeEntry("Amy", 1)}));
  SCANEXPIRY(b.s());
  EXPECT_EQ(b.h.Output(), "Checking expiration dates for:\n");
  EXPECT_TRUE(b.File("TWRUNOUT.JVB").empty());
  EXPECT_TRUE(b.File("TWNOTIFY.JVB").empty());
}

// TWRUNOUT.JVB is also the console's backup name of the register: one left
// by an interrupted console command may be the only complete register.
TEST(ExpiryScan, NonEmptyLeftoverRunOutFileStopsWith5AndIsKept) {
  EventBoard b;
  b.h.SetUsers({MakeUser("Amy", 50, Stamp(2020, 1, 1))});
  b.h.fs.Put("REGISTER.DAT", Bytes{});  // the console's new register, cut short
  Bytes backup = RegisterBytes({MakeEntry("Amy", 1), MakeEntry("Bea", 2)});
  b.h.fs.Put("TWRUNOUT.JVB", backup);
  EXPECT_EQ(b.Run(), 5);
  EXPECT_EQ(b.File("TWRUNOUT.JVB"), backup);
  EXPECT_EQ(b.File("REGISTER.DAT"), Bytes{});
  EXPECT_EQ(b.h.Users()[0].SECURITYLEVEL, 50);
}

// Answers a later day on every call.
class SteppingClock final : public Clock {
 public:
  Date Today() override { return Date{2026, 12, static_cast<std::uint16_t>(22 + calls_++)}; }
  std::time_t Now() override { return 0; }  // the scan logs nothing
  int calls_ = 0;
};

TEST(ExpiryScan, ReadsTodayForEveryMatchedUser) {
  EventBoard b;
  SteppingClock clock;
  b.s().clock = &clock;
  // Both end on 22 December: the first is judged on the 22nd, the second
  // on the 23rd.
  b.h.SetUsers({MakeUser("Amy", 50, Stamp(2025, 12, 22)), MakeUser("Bo", 10, 0),
                MakeUser("Amy", 50, Stamp(2025, 12, 22))});
  b.h.SetRegister({MakeEntry("Amy", 1)});
  SCANEXPIRY(b.s());
  EXPECT_EQ(clock.calls_, 2);
  EXPECT_EQ(b.List("TWRUNOUT.JVB").size(), 1u);
  EXPECT_EQ(b.s().DAY, 23);
}

// A level that is no number still gives 0, and standard error says so
// before the run's summary, which tells the level the run used.
TEST(ExpiryScan, LevelArgument) {
  const std::string zero = " is not a number; users whose time is up get level 0\n";
  struct Case {
    std::vector<std::string> args;
    std::int16_t level;
    std::string warning;
  } cases[] = {
      {{"/E", "$10", "notices"}, 16, ""},
      {{"/E", "-5", "notices"}, -5, ""},
      {{"/E", "65546", "notices"}, 10, ""},
      {{"/E", "12x", "notices"}, 0, "twrgstr: level \"12x\"" + zero},
      {{"/E", "F", "notices"}, 0, "twrgstr: level \"F\"" + zero},
      {{"/E"}, 0, "twrgstr: level \"\"" + zero},
      {{"/e", "$ffff", "notices"}, -1, ""},
      {{"/E", "2147483648"}, 0, "twrgstr: level \"2147483648\"" + zero},
      {{"/E", "+7"}, 7, ""},
  };
  for (const Case& c : cases) {
    EventBoard b(c.args);
    b.h.SetUsers({MakeUser("Amy", 50, Stamp(2020, 1, 1))});
    b.h.SetRegister({MakeEntry("Amy", 1)});
    const std::string arg = c.args.size() > 1 ? c.args[1] : "absent";
    testing::internal::CaptureStderr();
    const int code = b.Run();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              c.warning + "twrgstr: run level " + std::to_string(c.level) +
                  ": 1 user put back, 1 entry dropped, 0 notices written, 0 entries marked\n")
        << arg;
    EXPECT_EQ(code, -1) << arg;
    EXPECT_EQ(b.s().NEWSECLEVELI, c.level) << arg;
    EXPECT_EQ(b.h.Users()[0].SECURITYLEVEL, c.level) << arg;
  }
}

TEST(ExpiryScan, MissingRegisterStopsBeforeTheListsAreMade) {
  EventBoard b;
  b.h.SetUsers({MakeUser("Amy", 50, Stamp(2020, 1, 1))});
  Bytes users = b.File("TWUSERS.DAT");
  const Bytes old = RegisterBytes({MakeEntry("Old", 1)});
  b.h.fs.Put("TWNOTIFY.JVB", old);
  EXPECT_EQ(b.Run(), 2);
  EXPECT_FALSE(b.h.fs.Has("TWRUNOUT.JVB"));
  EXPECT_EQ(b.File("TWNOTIFY.JVB"), old);
  EXPECT_EQ(b.File("TWUSERS.DAT"), users);
  EXPECT_FALSE(b.h.fs.Has("REGISTER.DAT"));
}

TEST(ExpiryScan, PartialRecordStopsWith100AndChangesNothing) {
  for (bool in_register : {true, false}) {
    EventBoard b;
    Bytes users = UserBytes({MakeUser("Amy", 50, Stamp(2020, 1, 1))});
    Bytes reg = RegisterBytes({MakeEntry("Amy", 1)});
    (in_register ? reg : users).resize((in_register ? reg : users).size() + 10, 7);
    b.h.fs.Put("TWUSERS.DAT", users);
    b.h.fs.Put("REGISTER.DAT", reg);
    EXPECT_EQ(b.Run(), 100) << in_register;
    EXPECT_EQ(b.File("TWUSERS.DAT"), users);
    EXPECT_EQ(b.File("REGISTER.DAT"), reg);
    EXPECT_FALSE(b.h.fs.Has("TWUSERS.JVB") || b.h.fs.Has("REGISTER.JVB"));
  }
}

}  // namespace
}  // namespace tw
