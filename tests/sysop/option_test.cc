// What the sysop options share: every option that takes --date reads the
// same days and refuses the same words with the same line.
#include "sysop/option.h"

#include <gtest/gtest.h>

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

// The test of accepted days picks the preview as index 1, so the order here matters. Its words
// behind --date check that parsing goes on past the day.
const DatedOption kDatedOptions[] = {
    {"--report", RunReport, {"--csv"}, {}},
    {"--preview", RunPreview, {}, {"--level", "10", "notices"}},
};

// These files serve both options; notices is also the directory word the preview is given above.
void SmallBoard(MemFileSystem& fs) {
  fs.MakeDir("notices");
  fs.Put("WARNING.JVB", std::string("Renew.\r\n"));
  fs.Put("TWUSERS.DAT", UserBytes({MakeUser("Ann", 50, Stamp(2025, 12, 1))}));
  fs.Put("REGISTER.DAT", RegisterBytes({MakeEntry("Ann", 1)}));
}

// A fresh board per run keeps one run from seeing what another left. For the preview the words
// become, say, --date 2024-02-29 --level 10 notices.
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
    // Starting empty for each option means the first output must hold something. Later ones must
    // differ from the one before, which an option judging by the clock would fail.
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
    // The words cover days that do not exist, years just outside 1980 to 2099, and wrong shapes,
    // the last one opening with a full-width digit.
    for (const char* word : {"2026-02-30", "2025-02-29", "2026-04-31", "2026-13-01", "2026-00-10",
                             "1979-12-31", "2100-01-01", "2026-1-01", "2026/01/01", "",
                             "2026-12-22x", "+026-12-22", "２026-12-22"}) {
      OptionResult r = RunDated(o, word);
      EXPECT_EQ(r.code, kOptionError) << o.name << " " << word;
      // The whole text is compared: it quotes the word as given and names no option, so both
      // options must print the same line.
      EXPECT_EQ(r.err, std::string("twrgstr: --date: '") + word +
                           "' is not a day YYYY-MM-DD from 1980 to 2099\n")
          << o.name;
      EXPECT_EQ(r.out, "") << o.name << " " << word;
    }
  }
}

}  // namespace
}  // namespace tw
