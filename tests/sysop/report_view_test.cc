// The report says what the run does to each user: on random boards the
// rows that say "put back" and "notice written" are exactly the users a
// real run puts back and writes notices for. Then the table fitted to a
// terminal, sorting and filtering, and --user.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <sstream>

#include "entry/twrgstr.h"
#include "support/program_end.h"
#include "sysop/report.h"
#include "sysop/report_reader.h"
#include "sysop/sysop_fixture.h"
#include "sysop/user_view.h"

namespace tw {
namespace {

const char kWarning[] = "Renew.\r\nNow.\r\n";

// Users sharing names, entries of random age and length, notified or not,
// an entry without a user; now and then a missing warning text or a
// notice file of an earlier run.
void RandomBoard(std::mt19937& rng, MemFileSystem& fs) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const char* names[] = {"Ann", "Bob", "Cid", "Dee", "Eve"};
  std::vector<USERS> users;
  for (int i = 0, n = 2 + pick(7); i < n; ++i) {
    std::int32_t start = pick(4) ? Stamp(2022 + pick(4), 1 + pick(12), 1 + pick(28)) : 0;
    users.push_back(MakeUser(names[pick(5)], static_cast<std::int16_t>(10 * pick(8)), start));
  }
  std::vector<REGISTRATION> entries;
  for (int i = 0, n = pick(7); i < n; ++i) {
    entries.push_back(MakeEntry(pick(6) ? names[pick(5)] : "Nobody",
                                static_cast<std::uint16_t>(pick(4)), 50,
                                static_cast<std::uint8_t>(pick(3) == 0)));
  }
  fs.MakeDir("notices");
  fs.Put("TWUSERS.DAT", UserBytes(users));
  fs.Put("REGISTER.DAT", RegisterBytes(entries));
  if (pick(10)) fs.Put("WARNING.JVB", std::string(kWarning));
  if (pick(5) == 0) fs.Put("notices/2.BBS", std::string("kept from an earlier run"));
}

// A level no random user has: every user the run puts back changes.
const char kLevel[] = "$7FFF";

TEST(ReportRun, RowsSayExactlyWhomTheRealRunPutsBackAndNotifies) {
  std::mt19937 rng(20240601);
  int put_back = 0, noticed = 0, by_other = 0;
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::mt19937 same_board = rng;
    MemFileSystem disk;
    RandomBoard(rng, disk);
    Date today{static_cast<std::uint16_t>(2023 + rng() % 4),
               static_cast<std::uint16_t>(1 + rng() % 12),
               static_cast<std::uint16_t>(1 + rng() % 28), 0};
    char day[16];
    std::snprintf(day, sizeof day, "%04u-%02u-%02u", today.year, today.month, today.day);
    OptionResult r =
        RunOption(RunReport, {"--json", "--date", day, "--level", kLevel, "notices"}, disk);
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<Record> rows = JsonReader(r.out).Array();

    Harness real(false, {"/E", kLevel, "notices"});
    RandomBoard(same_board, real.fs);
    real.clock.Set(today);
    auto before = DecodeUsers(*real.fs.Get("TWUSERS.DAT"));
    RunToEnd([&] { TWRGSTR(*real.state); });
    auto after = DecodeUsers(*real.fs.Get("TWUSERS.DAT"));
    std::set<std::string> want_back, want_notice;
    for (std::size_t i = 0; i < before.size() && i < after.size(); ++i) {
      if (after[i].SECURITYLEVEL != before[i].SECURITYLEVEL)
        want_back.insert(std::to_string(i + 1));
      auto notice = real.fs.Get("notices/" + std::to_string(i + 1) + ".BBS");
      auto old = disk.Get("notices/" + std::to_string(i + 1) + ".BBS");
      if (notice && std::string(notice->begin(), notice->end()) == kWarning && notice != old) {
        want_notice.insert(std::to_string(i + 1));
      }
    }
    std::set<std::string> got_back, got_notice;
    for (Record& row : rows) {
      if (!row.count("user")) {
        EXPECT_EQ(row.count("run"), 0u) << "a row without a user has no action";
        continue;
      }
      const std::string& run = row["run"];
      bool back = run.find("put back") != std::string::npos;
      bool notice = run.find("notice written") != std::string::npos;
      EXPECT_EQ(back, want_back.count(row["user"]) != 0) << "user " << row["user"] << ": " << run;
      EXPECT_EQ(notice, want_notice.count(row["user"]) != 0)
          << "user " << row["user"] << ": " << run;
      if (back) got_back.insert(row["user"]);
      if (notice) got_notice.insert(row["user"]);
      // An action not of the row's own making names the other row.
      if (back && row["status"] != "ended" && row["status"] != "ended without notice") {
        EXPECT_NE(row["run_cause"].find("ended by "), std::string::npos) << run;
        ++by_other;
      }
    }
    EXPECT_EQ(got_back, want_back) << "a user put back without a row saying so";
    EXPECT_EQ(got_notice, want_notice) << "a notice without a row saying so";
    put_back += static_cast<int>(want_back.size());
    noticed += static_cast<int>(want_notice.size());
  }
  EXPECT_GT(put_back, 100);
  EXPECT_GT(noticed, 50);
  EXPECT_GT(by_other, 10);
}

// Users 1 and 4 are both "Ann"; user 4 has no start date, so the one
// entry of the name has ended for it and the run puts both back.
TEST(ReportRun, AnActionFollowingFromAnotherUserOfTheNameSaysSo) {
  MemFileSystem fs;
  fs.Put("TWUSERS.DAT", UserBytes({MakeUser("Ann", 50, Stamp(2023, 6, 15)), MakeUser("Bob", 50, 0),
                                   MakeUser("Cid", 50, 0), MakeUser("Ann", 10, 0)}));
  fs.Put("REGISTER.DAT", RegisterBytes({MakeEntry("Ann", 1)}));
  fs.Put("WARNING.JVB", std::string(kWarning));
  OptionResult r = RunOption(RunReport, {"--csv", "--date", "2024-06-01"}, fs);
  ASSERT_EQ(r.code, 0) << r.err;
  auto rows = CsvRecords(r.out);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["user"], "1");
  EXPECT_EQ(rows[0]["status"], "notice due");
  EXPECT_EQ(rows[0]["days_left"], "14");
  EXPECT_EQ(rows[0]["run"], "put back, notice written");
  EXPECT_EQ(rows[0]["run_cause"], "ended by user 4's entry");
  EXPECT_EQ(rows[1]["user"], "4");
  EXPECT_EQ(rows[1]["status"], "ended");
  EXPECT_EQ(rows[1]["run"], "put back, notice written");
  EXPECT_EQ(rows[1]["run_cause"], "notice due by user 1's entry");

  // Without the warning text the run stops before it changes anything.
  ASSERT_EQ(fs.Erase("WARNING.JVB"), 0);
  r = RunOption(RunReport, {"--csv", "--date", "2024-06-01"}, fs);
  rows = CsvRecords(r.out);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["run"], "nothing");
  EXPECT_EQ(rows[0]["run_cause"], "the run stops first");
  EXPECT_NE(r.err.find("Runtime error 002"), std::string::npos) << r.err;
}

// Eve's first entry has ended and its notice is due: the run puts her
// back and writes to her by it, which her second, current entry's row
// names as the same user's other entry; --user shows the entry that ends
// first, her own doing.
TEST(ReportRun, AnActionFollowingFromTheUsersOtherEntrySaysSo) {
  MemFileSystem fs;
  fs.Put("TWUSERS.DAT", UserBytes({MakeUser("Bob", 50, Stamp(2024, 1, 2)),
                                   MakeUser("Eve", 50, Stamp(2023, 6, 15))}));
  fs.Put("REGISTER.DAT",
         RegisterBytes({MakeEntry("Eve", 5), MakeEntry("Bob", 1), MakeEntry("Eve", 1)}));
  fs.Put("WARNING.JVB", std::string(kWarning));
  OptionResult r = RunOption(RunReport, {"--csv", "--date", "2024-07-01"}, fs);
  ASSERT_EQ(r.code, 0) << r.err;
  auto rows = CsvRecords(r.out);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]["entry"], "1");
  EXPECT_EQ(rows[0]["status"], "active");
  EXPECT_EQ(rows[0]["run"], "put back, notice written");
  EXPECT_EQ(rows[0]["run_cause"], "ended by entry 3; notice due by entry 3");
  EXPECT_EQ(rows[1]["user"], "1");
  EXPECT_EQ(rows[2]["entry"], "3");
  EXPECT_EQ(rows[2]["run_cause"], "");
  r = RunOption(RunUserView, {"eve", "--date", "2024-07-01"}, fs);
  EXPECT_NE(r.out.find(": put back, notice written\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  entry 1: 5 years, level 50, not notified; ends 2028-06-15, active\n"
                       "  entry 3: 1 year, level 50, not notified; ends 2024-06-15, ended\n"),
            std::string::npos)
      << r.out;
}

// A board whose rows fit 132 columns whole: names up to 15 glyphs, one a
// CP437 glyph beyond ASCII.
MemFileSystem& WideBoard() {
  static MemFileSystem fs;
  static bool made = false;
  if (!made) {
    fs.Put("TWUSERS.DAT",
           UserBytes({MakeUser("Ann", 50, Stamp(2026, 1, 10)),
                      MakeUser("Bob Smith-Jones", 50, Stamp(2026, 6, 1)), MakeUser("Ann", 10, 0),
                      MakeUser("Cl\x82o", 20, Stamp(2025, 12, 1)),
                      MakeUser("Dee", 30, Stamp(2026, 1, 5))}));
    fs.Put("REGISTER.DAT",
           RegisterBytes({MakeEntry("Ann", 1), MakeEntry("Bob Smith-Jones", 2),
                          MakeEntry("Cl\x82o", 1, 50, 1), MakeEntry("Dee", 1, 50, 1)}));
    fs.Put("WARNING.JVB", std::string(kWarning));
    made = true;
  }
  return fs;
}

std::size_t Glyphs(const std::string& line) {
  std::size_t n = 0;
  for (unsigned char c : line) n += (c & 0xC0) != 0x80;
  return n;
}

OptionResult Fitted(const OptionArgs& args, int columns, MemFileSystem& fs = WideBoard()) {
  FixedClock clock({2026, 12, 22, 2});
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  OptionContext cx{&fs, &clock, out, err};
  // Taller than any output: the pager stays out of it.
  int code = RunReportOn(args, cx, OutputScreen{true, columns, 10000});
  return {code, ReadBack(out), ReadBack(err)};
}

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

TEST(ReportTable, FitsTheTerminalDroppingColumnsInTheirOrder) {
  const std::vector<std::string> all = {"No",   "Name",   "Entry", "Lvl",  "Start",  "Yrs",
                                        "Ends", "Notice", "Days",  "Sent", "Status", "Run"};
  const std::vector<std::string> drop_order = {"Entry", "Start",  "Sent", "Lvl",
                                               "Yrs",   "Notice", "Days", "Ends"};
  std::size_t last_dropped = 0;
  for (int columns : {132, 100, 80}) {
    SCOPED_TRACE(columns);
    OptionResult r = Fitted({}, columns);
    ASSERT_EQ(r.code, 0) << r.err;
    std::istringstream lines(r.out);
    std::string head, line;
    std::getline(lines, head);
    // The columns shown are all but the first few of the drop order.
    std::vector<std::string> shown = Words(head);
    std::size_t dropped = all.size() - shown.size();
    ASSERT_LE(dropped, drop_order.size()) << head;
    EXPECT_GE(dropped, last_dropped) << "a wider terminal shows fewer columns";
    if (columns == 132) {
      EXPECT_EQ(dropped, 0u) << "every column back when there is room";
    }
    if (columns == 80) {
      EXPECT_GT(dropped, 0u);
    }
    last_dropped = dropped;
    struct Width {
      std::size_t dropped;
    } w{dropped};
    std::vector<std::string> want;
    for (const auto& c : all) {
      if (std::find(drop_order.begin(), drop_order.begin() + w.dropped, c) ==
          drop_order.begin() + w.dropped) {
        want.push_back(c);
      }
    }
    EXPECT_EQ(Words(head), want) << r.out;
    for (std::istringstream again(r.out); std::getline(again, line);) {
      EXPECT_LE(Glyphs(line), static_cast<std::size_t>(columns)) << line;
    }
    EXPECT_NE(r.out.find("Cl\xc3\xa9o"), std::string::npos) << "the glyph, whole";
    EXPECT_NE(r.out.find("put back+notice (user 3)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("5 rows:"), std::string::npos);
  }
  // Too narrow even for the kept columns: the name gives way, cut.
  OptionResult r = Fitted({}, 50);
  for (std::istringstream lines(r.out); std::getline(lines, r.err);) {
    EXPECT_LE(Glyphs(r.err), 50u) << r.err;
  }
  EXPECT_NE(r.out.find("Bob Sm"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Bob Smith-Jones"), std::string::npos) << r.out;
}

TEST(ReportTable, SortsAndFilters) {
  struct Case {
    OptionArgs args;
    std::vector<std::string> users;  // the rows' user numbers, in order
  };
  const Case cases[] = {
      // Register order for scripts unless told.
      {{"--csv"}, {"1", "3", "2", "4", "5"}},
      {{"--csv", "--sort", "number"}, {"1", "2", "3", "4", "5"}},
      {{"--csv", "--sort", "name"}, {"1", "3", "2", "4", "5"}},
      // User 3 has no start date: ended long ago.
      {{"--csv", "--sort", "end"}, {"3", "4", "5", "1", "2"}},
      {{"--csv", "--sort", "days"}, {"3", "4", "5", "1", "2"}},
      {{"--csv", "--status", "ended"}, {"3", "4"}},
      {{"--csv", "--status", "notice-sent,Active", "--sort", "number"}, {"2", "5"}},
      {{"--csv", "--status", "notice due", "--sort", "end"}, {"1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[c.args.size() - 1]);
    OptionResult r = RunOption(RunReport, c.args, WideBoard());
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<std::string> got;
    for (Record& row : CsvRecords(r.out)) got.push_back(row["user"]);
    EXPECT_EQ(got, c.users) << r.out;
  }
  // The table comes by end date; one row is "1 row".
  OptionResult r = RunOption(RunReport, {"--status", "notice due"}, WideBoard());
  EXPECT_NE(r.out.find("\n1 row: active 0, notice due 1,"), std::string::npos) << r.out;
  r = RunOption(RunReport, {}, WideBoard());
  std::istringstream lines(r.out);
  std::string line;
  std::getline(lines, line);
  std::vector<std::string> order;
  while (std::getline(lines, line) && !line.empty()) order.push_back(Words(line)[0]);
  EXPECT_EQ(order, (std::vector<std::string>{"3", "4", "5", "1", "2"}));
  for (const OptionArgs& bad : {OptionArgs{"--sort", "size"}, OptionArgs{"--status", "gone"}}) {
    r = RunOption(RunReport, bad, WideBoard());
    EXPECT_EQ(r.code, kOptionError);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("twrgstr: " + bad[0] + ": '" + bad[1] + "'", 0), 0u) << r.err;
  }
}

// By name is by the glyphs ignoring the case of A to Z: a glyph beyond
// ASCII sorts by its code point, and names equal but for case keep their
// order.
TEST(ReportTable, SortsByNameAsGlyphsIgnoringCase) {
  MemFileSystem fs;
  const std::int32_t start = Stamp(2026, 1, 10);
  fs.Put("TWUSERS.DAT", UserBytes({MakeUser("\x82mile", 10, start), MakeUser("ZED", 10, start),
                                   MakeUser("Bea", 10, start), MakeUser("\x8erger", 10, start),
                                   MakeUser("adam", 10, start), MakeUser("Zed", 10, start),
                                   MakeUser("Be", 10, start)}));
  fs.Put("REGISTER.DAT", std::string());
  fs.Put("WARNING.JVB", std::string(kWarning));
  OptionResult r = RunOption(RunReport, {"--csv", "--sort", "name"}, fs);
  ASSERT_EQ(r.code, 0) << r.err;
  std::vector<std::string> got;
  for (Record& row : CsvRecords(r.out)) got.push_back(row["user"]);
  EXPECT_EQ(got, (std::vector<std::string>{"5", "7", "3", "2", "6", "4", "1"})) << r.out;
}

TEST(UserView, FindsOneUserByNumberNameOrPrefix) {
  MemFileSystem& fs = WideBoard();
  fs.Put("TWRGSTR.LOG",
         std::string("2026-01-10T10:00:00 subscribe user 1 \"Ann\" level 10 -> 50 start "
                     "2026-01-10 years 1\n2026-01-11T10:00:00 subscribe user 11 \"X\" level 1 -> "
                     "2 start 2026-01-11 years 1\n"));
  // A line of the view: the label padded to 34 columns, the value.
  auto F = [](const std::string& label, const std::string& value) {
    return label + std::string(34 - label.size(), ' ') + ": " + value + "\n";
  };
  struct Case {
    std::string who;
    int code;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"2",
       0,
       {F("User number", "2"), F("Name", "Bob Smith-Jones"), F("Status", "active"),
        F("Ends", "2028-06-01"),
        "  entry 2: 2 years, level 50, not notified; ends 2028-06-01, active\n"}},
      {"bob", 0, {F("User number", "2")}},
      {"cl\xc3\xa9", 0, {F("Name", "Cl\xc3\xa9o"), F("Notice sent", "yes")}},
      {"1",
       0,
       {F("Subscribed since", "2026-01-10"),
        F("The run on 2026-12-22", "put back, notice written (ended by user 3's entry)"),
        "  2026-01-10T10:00:00 subscribe user 1 \"Ann\"",
        "  entry 1: 1 year, level 50, not notified"}},
      {"ANN", 1, {"2 users match \"ANN\":\n      1  Ann\n      3  Ann\n"}},
      {"9", 1, {}},
      {"Zed", 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.who);
    OptionResult r = RunOption(RunUserView, {c.who}, fs);
    EXPECT_EQ(r.code, c.code) << r.err;
    for (const auto& w : c.want) EXPECT_NE(r.out.find(w), std::string::npos) << w << "\n" << r.out;
    if (c.want.empty()) {
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err.rfind("twrgstr: --user: no user", 0), 0u) << r.err;
    }
    EXPECT_EQ(r.out.find("user 11"), std::string::npos) << "another user's log line";
  }
  OptionResult r = RunOption(RunUserView, {"2", "--json"}, fs);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out.rfind("{\"user\": 2, \"name\": \"Bob Smith-Jones\", \"level\": 50, \"start\": "
                        "\"2026-06-01\", \"years\": 2, \"end\": \"2028-06-01\"",
                        0),
            0u)
      << r.out;
  EXPECT_NE(r.out.find("\"entries\": [{\"entry\": 2, \"years\": 2,"), std::string::npos) << r.out;
  r = RunOption(RunUserView, {"an", "--json"}, fs);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(
      r.out,
      "{\"matches\": [{\"user\": 1, \"name\": \"Ann\"}, {\"user\": 3, \"name\": \"Ann\"}]}\n");
  r = RunOption(RunUserView, {}, fs);
  EXPECT_EQ(r.code, kOptionError);
  ASSERT_EQ(fs.Erase("TWRGSTR.LOG"), 0);
}

// The log is the host's to write: a line about the user that the
// program did not write is shown as --log shows it, marked, with its
// control bytes escaped, and no byte below 32 but LF reaches the
// terminal.
TEST(UserView, ShowsForeignLogLinesEscaped) {
  MemFileSystem& fs = WideBoard();
  const std::string own =
      "2026-01-10T10:00:00 subscribe user 1 \"Ann\" level 10 -> 50 start 2026-01-10 years 1";
  fs.Put("TWRGSTR.LOG", own + "\n2026-01-11T10:00:00 kill user 1 \"\x1b]0;owned\a\" \x1b[2J\r\n");
  OptionResult r = RunOption(RunUserView, {"1"}, fs);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("  " + own + "\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  ? 2026-01-11T10:00:00 kill user 1 \"\\x1b]0;owned\\x07\" "
                       "\\x1b[2J\\x0d\n"),
            std::string::npos)
      << r.out;
  for (char c : r.out) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 32) << int(c);
  ASSERT_EQ(fs.Erase("TWRGSTR.LOG"), 0);
}

}  // namespace
}  // namespace tw
