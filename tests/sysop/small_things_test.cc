// What a sysop meets in the first week, one row each: the message of a
// board without a change log, output that ends its last line, names
// sorted as a person reads them, the summary line a run would end with.
#include <gtest/gtest.h>

#include <functional>

#include "sysop/log_view.h"
#include "sysop/preview.h"
#include "sysop/report.h"
#include "sysop/report_reader.h"
#include "sysop/sysop_fixture.h"
#include "sysop/user_view.h"

namespace tw {
namespace {

// Users 1 to 4 are "User 10", "user 2", "User 1" and "User 02", each
// with an entry whose notice falls due on 22 December 2026.
void SmallBoard(MemFileSystem& fs) {
  const std::int32_t start = Stamp(2026, 1, 22);
  fs.Put("TWUSERS.DAT", UserBytes({MakeUser("User 10", 50, start), MakeUser("user 2", 10, start),
                                   MakeUser("User 1", 10, start), MakeUser("User 02", 10, start)}));
  fs.Put("REGISTER.DAT", RegisterBytes({MakeEntry("User 10", 1), MakeEntry("user 2", 1),
                                        MakeEntry("User 1", 1), MakeEntry("User 02", 1)}));
  fs.Put("WARNING.JVB", std::string("Renew!\r\n"));
  fs.MakeDir("notices");
}

std::vector<std::string> Users(const std::string& csv) {
  std::vector<std::string> users;
  for (Record& row : CsvRecords(csv)) users.push_back(row["user"]);
  return users;
}

TEST(SmallThings, EachAsASysopMeetsIt) {
  struct Case {
    const char* what;
    OptionRun run;
    OptionArgs args;
    std::function<void(const OptionResult&)> expect;
  };
  const Case cases[] = {
      {"--log without a change log says so, apart from the lines",
       RunLogView,
       {},
       [](const OptionResult& r) {
         EXPECT_EQ(r.code, 0);
         EXPECT_EQ(r.out, "");
         EXPECT_NE(r.err.find("no change log TWRGSTR.LOG yet"), std::string::npos) << r.err;
       }},
      {"--user --json ends its line",
       RunUserView,
       {"2", "--json"},
       [](const OptionResult& r) {
         EXPECT_EQ(r.code, 0) << r.err;
         ASSERT_FALSE(r.out.empty());
         EXPECT_EQ(r.out.back(), '\n');
         EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "one line: " << r.out;
       }},
      {"--user --json of several matches ends its line",
       RunUserView,
       {"user", "--json"},
       [](const OptionResult& r) {
         EXPECT_EQ(r.code, 1);
         EXPECT_EQ(r.out.rfind("{\"matches\": [", 0), 0u) << r.out;
         EXPECT_EQ(r.out.substr(r.out.size() - 3), "]}\n");
       }},
      // Case ignored, numbers by value: "user 2" and "User 02" are equal
      // and keep their order.
      {"--sort name reads numbers by value",
       RunReport,
       {"--csv", "--sort", "name"},
       [](const OptionResult& r) {
         EXPECT_EQ(Users(r.out), (std::vector<std::string>{"3", "2", "4", "1"})) << r.out;
       }},
      {"--preview shows the run's summary line",
       RunPreview,
       {"--level", "10", "notices"},
       [](const OptionResult& r) {
         EXPECT_EQ(r.code, 0) << r.err;
         EXPECT_NE(r.out.find("The run would end normally (exit code 0).\n  twrgstr: run level 10: "
                              "0 users put back, 0 entries dropped, 4 notices written, 4 entries "
                              "marked\n"),
                   std::string::npos)
             << r.out;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemFileSystem fs;
    SmallBoard(fs);
    c.expect(RunOption(c.run, c.args, fs));
  }
}

}  // namespace
}  // namespace tw
