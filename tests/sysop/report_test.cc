// The report on a small board: every status, the dates of the expiry
// run's rules and the days left, read back from CSV and from JSON.
#include "sysop/report.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "data/intent.h"
#include "sysop/report_reader.h"
#include "sysop/sysop_fixture.h"
#include "sysop/user_view.h"

namespace tw {
namespace {

// The board: today is 22 December 2026.
struct Case {
  std::string name;  // a user and entry of this name, unless said
  std::int32_t start;
  int years;
  std::uint8_t notified;
  Record want;
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"Ann Active",
       Stamp(2026, 6, 1),
       1,
       0,
       {{"status", "active"},
        {"end", "2027-06-01"},
        {"notice", "2027-05-01"},
        {"days_left", "161"}}},
      // The notice date lies in the same year: due from 22 December on.
      {"Dee Due",
       Stamp(2026, 1, 22),
       1,
       0,
       {{"status", "notice due"}, {"end", "2027-01-22"}, {"days_left", "31"}}},
      {"Nat Notified",
       Stamp(2025, 12, 30),
       1,
       1,
       {{"status", "notice sent"}, {"end", "2026-12-30"}, {"days_left", "8"}, {"notified", "yes"}}},
      // The end date itself still counts as subscribed.
      {"Tod Today",
       Stamp(2025, 12, 22),
       1,
       0,
       {{"status", "notice due"}, {"end", "2026-12-22"}, {"days_left", "0"}}},
      {"Yan Yesterday",
       Stamp(2025, 12, 21),
       1,
       0,
       {{"status", "ended"}, {"end", "2026-12-21"}, {"days_left", "-1"}}},
      // Its notice was due in 2022 and never went out: no run writes it.
      {"Old Timer",
       Stamp(2020, 3, 5),
       2,
       0,
       {{"status", "ended without notice"},
        {"end", "2022-03-05"},
        {"days_left", "-1753"},
        {"note", "its notice was due only in 2022, and no run writes it now"}}},
      // 31 May gives the notice day 31 April, which the table shows as
      // stored; it is reached on 1 May.
      {"May End",
       Stamp(2026, 5, 31),
       1,
       0,
       {{"status", "active"}, {"end", "2027-05-31"}, {"notice", "2027-04-31"}}},
      // A user without a start date: the run takes it as long ended, and
      // its dates (1980-00-00 as stored) are shown as unknown ("-", null
      // in JSON), with the reason.
      {"Zero Date",
       0,
       3,
       0,
       {{"status", "ended"},
        {"start", "-"},
        {"end", "-"},
        {"notice", "-"},
        {"days_left", "-"},
        {"years", "3"},
        {"note", "no start date (0); the run counts it as ended"}}},
  };
  return cases;
}

struct ReportBoard {
  ReportBoard() {
    std::vector<USERS> users;
    std::vector<REGISTRATION> entries;
    for (const Case& c : Cases()) {
      users.push_back(MakeUser(c.name, 40, c.start));
      entries.push_back(MakeEntry(c.name, static_cast<std::uint16_t>(c.years), 50, c.notified));
    }
    // Not in the table: an entry whose user is gone, a start date
    // without an entry, and a name of quotes and commas with a control.
    entries.push_back(MakeEntry("Gone Away", 1));
    users.push_back(MakeUser("Lone Date", 30, Stamp(2026, 2, 2)));
    users.push_back(MakeUser("\"Odd\", \x1b[2J", 20, Stamp(2026, 3, 1)));
    entries.push_back(MakeEntry("\"Odd\", \x1b[2J", 1));
    fs.Put("TWUSERS.DAT", UserBytes(users));
    fs.Put("REGISTER.DAT", RegisterBytes(entries));
  }
  std::vector<Record> Read(const std::string& format) {
    OptionResult r = RunOption(RunReport, {format}, fs);
    EXPECT_EQ(r.code, 0) << r.err;
    return format == "--csv" ? CsvRecords(r.out) : JsonReader(r.out).Array();
  }
  MemFileSystem fs;
};

TEST(Report, CsvAndJsonGiveEveryStatusDateAndDaysLeft) {
  ReportBoard board;
  for (const char* format : {"--csv", "--json"}) {
    SCOPED_TRACE(format);
    std::vector<Record> rows = board.Read(format);
    ASSERT_EQ(rows.size(), Cases().size() + 3);
    for (std::size_t i = 0; i < Cases().size(); ++i) {
      const Case& c = Cases()[i];
      SCOPED_TRACE(c.name);
      EXPECT_EQ(rows[i]["name"], c.name);
      EXPECT_EQ(rows[i]["user"], std::to_string(i + 1));
      EXPECT_EQ(rows[i]["level"], "40");
      for (const auto& [key, value] : c.want) {
        if (value == "-" && std::string(format) == "--json") {
          EXPECT_EQ(rows[i].count(key), 0u) << key;
        } else {
          EXPECT_EQ(rows[i][key], value) << key;
        }
      }
      if (!c.want.count("note")) {
        EXPECT_EQ(rows[i].count("note"), 0u);
      }
      if (!c.want.count("notified")) {
        EXPECT_EQ(rows[i]["notified"], "no");
      }
    }
    const Record& gone = rows[Cases().size()];
    EXPECT_EQ(gone.at("status"), "entry without a user");
    EXPECT_EQ(gone.count("user") + gone.count("start") + gone.count("days_left"), 0u);
    // The register's rows come first, then the date without an entry.
    const Record& odd = rows[Cases().size() + 1];
    EXPECT_EQ(odd.at("status"), "active");
    EXPECT_EQ(odd.at("name"), "\"Odd\", \xe2\x86\x90[2J") << "ESC as its glyph";
    const Record& lone = rows[Cases().size() + 2];
    EXPECT_EQ(lone.at("status"), "date without an entry");
    EXPECT_EQ(lone.at("start"), "2026-02-02");
    EXPECT_EQ(lone.count("end") + lone.count("years"), 0u);
  }
}

// Dee's notice fell due on 22 December and was not sent that year: seen
// in January it is missed, before her end and after it; Nat's was sent.
TEST(Report, DateOptionMovesTodayAndAMissedNoticeStaysMissed) {
  ReportBoard board;
  struct {
    const char* day;
    const char* dee;
    const char* nat;
  } const days[] = {{"2027-01-02", "notice missed", "ended"},
                    {"2027-01-23", "ended without notice", "ended"}};
  for (const auto& d : days) {
    SCOPED_TRACE(d.day);
    OptionResult r = RunOption(RunReport, {"--csv", "--date", d.day}, board.fs);
    ASSERT_EQ(r.code, 0);
    auto rows = CsvRecords(r.out);
    EXPECT_EQ(rows[1]["name"], "Dee Due");
    EXPECT_EQ(rows[1]["status"], d.dee);
    EXPECT_EQ(rows[1]["note"], "its notice was due only in 2026, and no run writes it now");
    EXPECT_EQ(rows[2]["status"], d.nat);
    EXPECT_EQ(rows[2].count("note"), 0u);
    EXPECT_EQ(rows[0]["status"], "active") << "Ann's notice is due only from 1 May";
  }
  EXPECT_EQ(
      CsvRecords(
          RunOption(RunReport, {"--csv", "--date", "2027-01-23"}, board.fs).out)[1]["days_left"],
      "-1");
  // --status lists them by their words.
  OptionResult r = RunOption(
      RunReport,
      {"--json", "--date", "2027-01-02", "--status", "notice-missed,ended without notice"},
      board.fs);
  ASSERT_EQ(r.code, 0) << r.err;
  std::vector<Record> rows = JsonReader(r.out).Array();
  std::vector<std::string> names;
  for (Record& row : rows) names.push_back(row["name"]);
  EXPECT_EQ(names,
            (std::vector<std::string>{"Dee Due", "Tod Today", "Yan Yesterday", "Old Timer"}));
}

TEST(Report, TableShowsGlyphsAlignedAndTheSummary) {
  ReportBoard board;
  OptionResult r = RunOption(RunReport, {}, board.fs);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << "no control byte reaches the terminal";
  std::istringstream lines(r.out);
  std::string header, line;
  std::getline(lines, header);
  std::size_t status_col = header.find("Status");
  for (int i = 0; i < 11 && std::getline(lines, line); ++i) {
    // Every row has its status under the heading, counted in glyphs.
    std::size_t glyphs = 0, at = 0;
    while (glyphs < status_col && at < line.size()) {
      at += (line[at] & 0x80) == 0 ? 1 : ((line[at] & 0xE0) == 0xC0 ? 2 : 3);
      ++glyphs;
    }
    EXPECT_NE(line.substr(at).find_first_of("aen"), std::string::npos) << line;
    EXPECT_TRUE(line.substr(at, 1) != " ") << line;
  }
  EXPECT_NE(r.out.find("active 3, notice due 2, ended 2, entry without a user 1, "
                       "date without an entry 1, notice sent 1, notice missed 0, ended without "
                       "notice 1"),
            std::string::npos)
      << r.out;
  // Nat (30 Dec) and Tod (today) end this month, Dee (22 Jan) the next;
  // Yan's end is past, so not counted.
  EXPECT_NE(r.out.find("  2026-12  ## 2\n  2027-01  # 1\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  2027-06  # 1\n"), std::string::npos) << r.out;
}

// Dates that are no dates: Zed has no start date, and a subscribe of
// Bea was cut short (its intent is on disk), so her record may be half
// changed. Every output names them unknown with the reason; Cy's stay.
TEST(Report, DatesThatAreNoDatesAreUnknownInEveryForm) {
  MemFileSystem fs;
  fs.Put("TWUSERS.DAT", UserBytes({MakeUser("Zed", 50, 0), MakeUser("Bea", 50, Stamp(2026, 3, 1)),
                                   MakeUser("Cy", 50, Stamp(2026, 3, 1))}));
  fs.Put("REGISTER.DAT",
         RegisterBytes({MakeEntry("Zed", 1), MakeEntry("Bea", 1), MakeEntry("Cy", 1)}));
  fs.Put("WARNING.JVB", std::string("Renew!\r\n"));
  Intent intent;
  intent.name = "Bea";
  intent.years = 1;
  fs.Put("TWINTENT.JVB", IntentText(intent));
  const char* const kZed = "no start date (0)";
  const char* const kBea = "a change of this user is under way or was cut short";
  const std::string impossible[] = {"1980-00-00", "1981-00-00", "65535", "-16"};
  auto no_impossible = [&](const std::string& out) {
    for (const std::string& bad : impossible) EXPECT_EQ(out.find(bad), std::string::npos) << out;
  };
  for (const char* format : {"--csv", "--json"}) {
    SCOPED_TRACE(format);
    OptionResult r = RunOption(RunReport, {format}, fs);
    ASSERT_EQ(r.code, 0) << r.err;
    no_impossible(r.out);
    std::vector<Record> rows =
        std::string(format) == "--csv" ? CsvRecords(r.out) : JsonReader(r.out).Array();
    ASSERT_EQ(rows.size(), 3u);
    for (std::size_t i : {0u, 1u}) {
      for (const char* key : {"start", "end", "notice", "days_left"}) {
        if (std::string(format) == "--csv") {
          EXPECT_EQ(rows[i][key], "-") << key;
        } else {
          EXPECT_EQ(rows[i].count(key), 0u) << key << " is null";
        }
      }
    }
    EXPECT_EQ(rows[0]["note"].find(kZed), 0u) << rows[0]["note"];
    EXPECT_EQ(rows[1]["note"].find(kBea), 0u) << rows[1]["note"];
    EXPECT_EQ(rows[2]["end"], "2027-03-01");
    EXPECT_EQ(rows[2].count("note"), 0u);
  }
  OptionResult table = RunOption(RunReport, {}, fs);
  no_impossible(table.out);
  EXPECT_NE(table.out.find("2 rows show their dates as unknown (-)"), std::string::npos)
      << table.out;
  struct {
    const char* who;
    const char* why;
  } const users[] = {{"Zed", kZed}, {"Bea", kBea}};
  for (const auto& u : users) {
    SCOPED_TRACE(u.who);
    OptionResult text = RunOption(RunUserView, {u.who}, fs);
    no_impossible(text.out);
    for (const char* line :
         {"Subscribed since                  : -\n", "Ends                              : -\n",
          "Notice date                       : -\n", "Days left                         : -\n"}) {
      EXPECT_NE(text.out.find(line), std::string::npos) << line << text.out;
    }
    EXPECT_NE(text.out.find(std::string("Note                              : ") + u.why),
              std::string::npos)
        << text.out;
    OptionResult json = RunOption(RunUserView, {u.who, "--json"}, fs);
    no_impossible(json.out);
    for (const char* key :
         {"\"start\": null", "\"end\": null", "\"notice\": null", "\"days_left\": null"}) {
      EXPECT_NE(json.out.find(key), std::string::npos) << key << json.out;
    }
    EXPECT_NE(json.out.find(std::string("\"note\": \"") + u.why), std::string::npos) << json.out;
  }
}

// Names a spreadsheet would run come back from the CSV as text behind a
// quote; other names and the numbers (a negative level, days left) as
// they are. The users without a row do not shift the user numbers.
TEST(Report, CsvCellsASpreadsheetWouldRunAreText) {
  struct Case {
    std::string name, cell;
  } cases[] = {
      {"=cmd|' /C calc'!A0", "'=cmd|' /C calc'!A0"},
      {"+SUM(1)", "'+SUM(1)"},
      {"-2+3", "'-2+3"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"=1,\"2\"", "'=1,\"2\""},
      {"Ann = 1", "Ann = 1"},
      {"'quoted", "'quoted"},
  };
  MemFileSystem fs;
  std::vector<USERS> users;
  std::vector<REGISTRATION> entries;
  for (const Case& c : cases) {
    users.push_back(MakeUser("nobody"));  // no row
    USERS u = MakeUser(c.name.c_str(), -5, Stamp(2025, 1, 1));
    users.push_back(u);
    entries.push_back(MakeEntry(c.name.c_str(), 1));
  }
  fs.Put("TWUSERS.DAT", UserBytes(users));
  fs.Put("REGISTER.DAT", RegisterBytes(entries));
  OptionResult r = RunOption(RunReport, {"--csv", "--date", "2026-12-22"}, fs);
  ASSERT_EQ(r.code, 0) << r.err;
  std::vector<Record> rows = CsvRecords(r.out);
  ASSERT_EQ(rows.size(), std::size(cases));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i]["name"], cases[i].cell);
    EXPECT_EQ(rows[i]["user"], std::to_string(2 * i + 2));
    EXPECT_EQ(rows[i]["level"], "-5");
    EXPECT_EQ(rows[i]["days_left"], "-355");
  }
}

TEST(Report, ErrorsAreOneLineWithTheFileAndCause) {
  struct Bad {
    OptionArgs args;
    bool drop_register;
    std::string want;
  };
  const Bad cases[] = {
      {{}, true, "twrgstr: REGISTER.DAT: "},
      {{"--date", "2026-02-30"}, false, "twrgstr: --date: '2026-02-30' is not a day"},
      {{"--xml"}, false, "twrgstr: --report: unexpected '--xml'"},
  };
  for (const Bad& c : cases) {
    ReportBoard board;
    if (c.drop_register) {
      ASSERT_EQ(board.fs.Erase("REGISTER.DAT"), 0);
    }
    OptionResult r = RunOption(RunReport, c.args, board.fs);
    EXPECT_NE(r.code, 0);
    EXPECT_EQ(r.err.rfind(c.want, 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
}  // namespace tw
