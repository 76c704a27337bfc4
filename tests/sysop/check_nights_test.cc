// --check seen night by night: the notices no run will write, the run of
// any day as --preview foresees it, the notice directory on a night
// without notices, and a run at work that is no interrupted change.
#include <gtest/gtest.h>

#include "data/intent.h"
#include "sysop/check.h"
#include "sysop/preview.h"
#include "sysop/report.h"
#include "sysop/sysop_fixture.h"
#include "sysop/user_view.h"

namespace tw {
namespace {

// Ann's notice falls due on 22 December 2026 (her end 22 January), Bob's
// on 5 December (his end 5 January); Cy's, on 5 December too, was sent.
void Board(MemFileSystem& fs) {
  fs.Put("TWUSERS.DAT",
         UserBytes({MakeUser("Ann", 50, Stamp(2026, 1, 22)), MakeUser("Bob", 50, Stamp(2026, 1, 5)),
                    MakeUser("Cy", 50, Stamp(2026, 1, 5))}));
  fs.Put("REGISTER.DAT",
         RegisterBytes({MakeEntry("Ann", 1), MakeEntry("Bob", 1), MakeEntry("Cy", 1, 50, 1)}));
  fs.Put("WARNING.JVB", std::string("Renew.\r\n"));
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(CheckNights, NoticesNoRunWritesAreOneFindingWithWhatToDo) {
  MemFileSystem fs;
  Board(fs);
  fs.MakeDir("notices");
  // Seen on 2 January, before Bob's end, and on 11 January, after it.
  for (const Date day : {Date{2027, 1, 2, 6}, Date{2027, 1, 11, 1}}) {
    SCOPED_TRACE(day.day);
    OptionResult r = RunOption(RunCheck, {"--level", "10", "notices"}, fs, day);
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(Has(r.out,
                    "users 1, 2 have a renewal notice that no run will write: a notice is due "
                    "only within the year of its notice date, and these went by unsent\n    send "
                    "each the text of WARNING.JVB by hand"))
        << r.out;
    EXPECT_TRUE(Has(r.out, "1 finding for the sysop.")) << r.out;
    OptionResult bob = RunOption(RunUserView, {"Bob"}, fs, day);
    EXPECT_TRUE(Has(bob.out, day.day == 2 ? "Status                            : notice missed\n"
                                          : "Status                            : ended without "
                                            "notice\n"))
        << bob.out;
    EXPECT_TRUE(Has(bob.out, "its notice was due only in 2026, and no run writes it now"));
  }
  // In December the notices are still due: no finding.
  EXPECT_EQ(RunOption(RunCheck, {"--level", "10", "notices"}, fs, {2026, 12, 28, 1}).code, 0);
}

// On each day, --check --date names the stop that --preview --date meets,
// in the same words, and none when the run ends.
TEST(CheckNights, TheDateOfCheckIsTheDayPreviewForesees) {
  MemFileSystem fs;
  Board(fs);  // no notices directory
  struct {
    const char* day;
    bool stops;
  } const days[] = {
      {"2026-11-30", false}, {"2026-12-05", true}, {"2026-12-22", true}, {"2027-01-06", false}};
  for (const auto& d : days) {
    SCOPED_TRACE(d.day);
    OptionResult preview = RunOption(RunPreview, {"--date", d.day, "--level", "10", "notices"}, fs);
    OptionResult check = RunOption(RunCheck, {"--date", d.day, "--level", "10", "notices"}, fs);
    EXPECT_EQ(preview.code, d.stops ? 1 : 0) << preview.out;
    const std::string night = "the run of " + std::string(d.day) + " (twrgstr /E 10 notices)";
    EXPECT_EQ(Has(check.out, night), d.stops) << check.out;
    if (d.stops) {
      const std::size_t at = preview.out.find("The run would stop: ");
      ASSERT_NE(at, std::string::npos);
      const std::string error =
          preview.out.substr(at + 20, preview.out.find(" (exit", at) - at - 20);
      EXPECT_TRUE(Has(check.out, night + " would stop: " + error)) << check.out << error;
    }
  }
}

TEST(CheckNights, TheNoticeDirectoryIsNamedOnANightWithoutNotices) {
  struct Case {
    const char* what;
    void (*make)(MemFileSystem&);
    OptionArgs args;
    bool finding;
  };
  const Case cases[] = {
      {"missing", [](MemFileSystem&) {}, {"notices"}, true},
      {"a file", [](MemFileSystem& fs) { fs.Put("notices", std::string()); }, {"notices"}, true},
      {"there", [](MemFileSystem& fs) { fs.MakeDir("notices"); }, {"notices"}, false},
      {"not given", [](MemFileSystem&) {}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemFileSystem fs;
    Board(fs);
    c.make(fs);
    OptionResult r = RunOption(RunCheck, c.args, fs, {2026, 10, 1, 4});
    EXPECT_EQ(r.code, c.finding ? 1 : 0) << r.out;
    EXPECT_EQ(Has(r.out,
                  "no notice is due tonight; on 2026-12-05, the first night one is due, the run "
                  "(twrgstr /E 0 notices) would stop: Runtime error 003"),
              c.finding)
        << r.out;
  }
  // Every notice already sent: no night needs the directory.
  MemFileSystem sent;
  Board(sent);
  sent.Put("REGISTER.DAT", RegisterBytes({MakeEntry("Ann", 1, 50, 1), MakeEntry("Bob", 1, 50, 1),
                                          MakeEntry("Cy", 1, 50, 1)}));
  EXPECT_EQ(RunOption(RunCheck, {"notices"}, sent, {2026, 10, 1, 4}).code, 0);
}

// The lock among runs held by a live process, an intent on disk: the run
// is at work, and its intent is no interrupted change.
TEST(CheckNights, ARunAtWorkIsNotCalledInterrupted) {
  MemFileSystem fs;
  Board(fs);
  fs.MakeDir("notices");
  Intent intent;
  intent.kind = IntentKind::kEvent;
  intent.level_argument = "10";
  intent.notice_dir = "notices";
  fs.Put("TWINTENT.JVB", IntentText(intent));
  OptionResult cut = RunOption(RunCheck, {}, fs);
  ASSERT_TRUE(Has(cut.out, "interrupted")) << "without a holder it was cut short: " << cut.out;
  fs.lock_held_by = 4242;
  OptionResult check = RunOption(RunCheck, {}, fs);
  EXPECT_EQ(check.code, 0) << check.out;
  EXPECT_EQ(check.out.rfind("A run of twrgstr is at work on this board (process 4242).\n", 0), 0u)
      << check.out;
  EXPECT_TRUE(Has(check.out, "the plan for after it")) << check.out;
  OptionResult report = RunOption(RunReport, {}, fs);
  EXPECT_TRUE(Has(report.out, "A run of twrgstr is at work on this board (process 4242)"))
      << report.out;
  OptionResult csv = RunOption(RunReport, {"--csv"}, fs);
  EXPECT_TRUE(Has(csv.err, "a run of twrgstr is at work on this board (process 4242)")) << csv.err;
  for (const OptionResult* r : {&check, &report, &csv}) {
    EXPECT_FALSE(Has(r->out + r->err, "interrupted")) << r->out << r->err;
  }
}

}  // namespace
}  // namespace tw
