// What the sysop options share: every option that takes --date reads the
// same days and refuses the same words with the same line.
#include "frame/option.h"

#include <gtest/gtest.h>

#include "sysop/check.h"
#include "sysop/log_view.h"
#include "sysop/preview.h"
#include "sysop/report.h"
#include "sysop/sysop_fixture.h"

namespace tw {
namespace {

struct DatedOption {
  const char* name;
  int (*run)(const OptionArgs&, const OptionContext&);
  OptionArgs before;  // words ahead of --date
  OptionArgs after;   // and behind it
};

const DatedOption kDatedOptions[] = {
    {"--report", RunReport, {"--csv"}, {}},
    {"--preview", RunPreview, {}, {"--level", "10", "notices"}},
};

void SmallBoard(MemFileSystem& fs) {
  fs.MakeDir("notices");
  fs.Put("WARNING.JVB", std::string("Renew.\r\n"));
  fs.Put("TWUSERS.DAT", UserBytes({MakeUser("Ann", 50, Stamp(2025, 12, 1))}));
  fs.Put("REGISTER.DAT", RegisterBytes({MakeEntry("Ann", 1)}));
}

OptionResult RunDated(const DatedOption& o, const std::string& day) {
  MemFileSystem fs;
  SmallBoard(fs);
  OptionArgs args = o.before;
  args.push_back("--date");
  args.push_back(day);
  args.insert(args.end(), o.after.begin(), o.after.end());
  return RunOption(o.run, args, fs);
}

TEST(DateOption, EveryOptionTakesTheSameDays) {
  for (const DatedOption& o : kDatedOptions) {
    std::string previous;
    for (const char* day : {"1980-01-01", "2024-02-29", "2026-12-01", "2099-12-31"}) {
      OptionResult r = RunDated(o, day);
      EXPECT_EQ(r.code, 0) << o.name << " " << day << ": " << r.err;
      EXPECT_EQ(r.err, "") << o.name << " " << day;
      // The day is the one the option judges by, not the clock's.
      EXPECT_NE(r.out, previous) << o.name << " " << day;
      previous = r.out;
    }
  }
  EXPECT_NE(RunDated(kDatedOptions[1], "2024-02-29").out.find(" on 2024-02-29 "),
            std::string::npos);
}

TEST(DateOption, EveryOptionRefusesTheSameWordsWithOneLine) {
  for (const DatedOption& o : kDatedOptions) {
    for (const char* word : {"2026-02-30", "2025-02-29", "2026-04-31", "2026-13-01", "2026-00-10",
                             "1979-12-31", "2100-01-01", "2026-1-01", "2026/01/01", "",
                             "2026-12-22x", "+026-12-22", "２026-12-22"}) {
      OptionResult r = RunDated(o, word);
      EXPECT_EQ(r.code, kOptionError) << o.name << " " << word;
      EXPECT_EQ(r.err, std::string("twrgstr: --date: '") + word +
                           "' is not a day YYYY-MM-DD from 1980 to 2099\n")
          << o.name;
      EXPECT_EQ(r.out, "") << o.name << " " << word;
    }
  }
}

// Words a script could mistake for what it meant: each is one line on
// standard error and exit code 2, and the board is not read.
TEST(OptionWords, ConflictsRepeatsMissingValuesAndWrappedLevelsAreRefused) {
  struct Case {
    int (*run)(const OptionArgs&, const OptionContext&);
    OptionArgs args;
    const char* line;
  } cases[] = {
      {RunReport, {"--csv", "--json"}, "--report: --csv and --json exclude each other"},
      {RunReport, {"--json", "--csv"}, "--report: --json and --csv exclude each other"},
      {RunReport, {"--csv", "--csv"}, "--report: --csv is given twice"},
      {RunReport,
       {"--date", "2026-01-01", "--date", "2026-02-01"},
       "--report: --date is given twice"},
      {RunReport, {"--date"}, "--report: --date needs a value"},
      {RunReport, {"notices", "board"}, "--report: unexpected 'board'"},
      {RunReport, {"--sort", "size"}, "--sort: 'size' is not number, name, end or days"},
      {RunPreview, {"--date"}, "--preview: --date needs a value"},
      {RunPreview, {"--level", "10", "--level", "20"}, "--preview: --level is given twice"},
      {RunPreview, {"--level"}, "--preview: --level needs a value"},
      {RunPreview, {"a", "b"}, "--preview: unexpected 'b'"},
      {RunPreview,
       {"--level", "99999"},
       "--preview: --level 99999 is out of range: the run would use level -31073 (levels are "
       "-32768 to 32767)"},
      {RunPreview,
       {"--level", "$10000"},
       "--preview: --level $10000 is out of range: the run would use level 0"},
      {RunPreview,
       {"--level", "-32769"},
       "--preview: --level -32769 is out of range: the run would use level 32767"},
      {RunCheck, {"--level", "1", "--level", "1"}, "--check: --level is given twice"},
      {RunCheck, {"--level"}, "--check: --level needs a value"},
      {RunCheck,
       {"--level", "40000"},
       "--check: --level 40000 is out of range: the run would use level -25536"},
      {RunLogView, {"5", "6"}, "--log: unexpected '6'"},
  };
  for (const Case& c : cases) {
    MemFileSystem fs;
    SmallBoard(fs);
    int reads = 0;
    fs.before_op = [&](FsOp op, const std::string&) { return reads += op == FsOp::kOpen, 0; };
    OptionResult r = RunOption(c.run, c.args, fs);
    const std::string words = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.code, kOptionError) << words;
    EXPECT_EQ(r.out, "") << words;
    EXPECT_EQ(r.err.rfind(std::string("twrgstr: ") + c.line, 0), 0u) << words << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << words << ": " << r.err;
    EXPECT_EQ(reads, 0) << words;
  }
  // The edges of the range are levels the run takes as they are.
  for (const char* level : {"32767", "-32768", "$7FFF", "$FFFFFFFF", "F"}) {
    MemFileSystem fs;
    SmallBoard(fs);
    OptionResult r = RunOption(RunPreview, {"--level", level, "notices"}, fs);
    EXPECT_NE(r.code, kOptionError) << level << ": " << r.err;
  }
}

}  // namespace
}  // namespace tw
