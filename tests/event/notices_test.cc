#include <gtest/gtest.h>

#include "event/event_fixture.h"

namespace tw {
namespace {

// Ends 10 January 2027: due on 22 December 2026, not run out.
const std::int32_t kDue = Stamp(2026, 1, 10);
// Ends 10 June 2027: neither.
const std::int32_t kCurrent = Stamp(2026, 6, 10);

// A text of nothing but line ends is held as CR LF pairs: two bytes a
// line, never an object per line, and the lines come back as added.
TEST(Notices, WarningTextHoldsAtMostTwiceItsSize) {
  struct Case {
    std::vector<std::string> lines;
    std::string bytes;
  } cases[] = {
      {{}, ""},
      {{""}, "\r\n"},
      {{"one", "", "tw\no"}, "one\r\n\r\ntw\no\r\n"},
      {{"\x1a\xff"}, "\x1a\xff\r\n"},
  };
  for (const Case& c : cases) {
    WarningText text;
    for (const std::string& l : c.lines) text.Add(l);
    EXPECT_EQ(text.bytes(), c.bytes);
    std::vector<std::string> back;
    text.ForEachLine([&](std::string_view l) { back.emplace_back(l); });
    EXPECT_EQ(back, c.lines);
  }
  WarningText text;
  const std::size_t file_size = 1'000'000;  // a million lone LFs
  for (std::size_t i = 0; i < file_size; ++i) text.Add("");
  EXPECT_EQ(text.bytes().size(), 2 * file_size);
  EXPECT_LE(text.bytes().capacity(), 4 * file_size);
}

TEST(Notices, WarningTextIsCopiedByTheTextRules) {
  const std::string long_line(300, 'x');
  struct Case {
    const char* what;
    std::string warning;
    std::string notice;
  } cases[] = {
      {"empty", "", ""},
      {"CR LF lines", kWarning, kWarning},
      {"last line without line end", "one\r\ntwo", "one\r\ntwo\r\n"},
      {"Ctrl-Z in the middle", "one\r\ntw\x1ao\r\nthree\r\n", "one\r\ntw\r\n"},
      {"300-character line", long_line + "\r\nend\r\n", long_line.substr(0, 255) + "\r\nend\r\n"},
      // A text edited on Linux gives the same notice as its DOS form.
      {"LF-only lines", "one\ntwo\nthree", "one\r\ntwo\r\nthree\r\n"},
      {"mixed line ends", "one\ntwo\r\nthree\n", "one\r\ntwo\r\nthree\r\n"},
      {"bytes unchanged", "\x82\xff\x01\r\n", "\x82\xff\x01\r\n"},
  };
  for (const Case& c : cases) {
    EventBoard b;
    b.h.fs.Put("WARNING.JVB", c.warning);
    b.h.SetUsers({MakeUser("Amy", 50, kDue)});
    b.h.SetRegister({MakeEntry("Amy", 1)});
    ASSERT_EQ(b.Run(), -1) << c.what;
    ASSERT_TRUE(b.h.fs.Has("notices/1.BBS")) << c.what;
    EXPECT_EQ(b.h.fs.GetText("notices/1.BBS"), c.notice) << c.what;
  }
}

TEST(Notices, EveryUserOfTheNameGetsANoticeAndEveryEntryIsMarked) {
  EventBoard b;
  REGISTRATION amy = MakeEntry("Amy", 1, 50);
  amy.USERNAME.bytes[25] = 0x33;  // junk behind the name passes through
  b.h.SetUsers({MakeUser("Bo", 50, kCurrent), MakeUser("Amy", 50, kDue), MakeUser("Cy", 10, 0),
                MakeUser("Amy", 50, kCurrent)});
  b.h.fs.Put("notices/2.BBS", std::string("old notice"));
  b.h.SetRegister({amy, MakeEntry("Bo", 1, 40), MakeEntry("Amy", 2, 60)});
  ASSERT_EQ(b.Run(), -1);
  // Only the first Amy is due, but her element names both Amys.
  EXPECT_EQ(b.h.fs.GetText("notices/2.BBS"), kWarning);
  EXPECT_EQ(b.h.fs.GetText("notices/4.BBS"), kWarning);
  REGISTRATION amy2 = MakeEntry("Amy", 2, 60, 1);
  amy.NOTIFIED = 1;
  EXPECT_EQ(b.File("REGISTER.DAT"), RegisterBytes({amy, MakeEntry("Bo", 1, 40), amy2}));
  EXPECT_EQ(b.h.fs.Names(),
            (std::vector<std::string>{"REGISTER.DAT", "TWRGSTR.LOG", "TWUSERS.DAT", "WARNING.JVB",
                                      "notices/2.BBS", "notices/4.BBS"}));
  // A line for each notice, by user number and file, then the run's.
  std::vector<std::string> lines;
  const std::string log = b.h.fs.GetText("TWRGSTR.LOG");
  for (std::size_t at = 0, end; (end = log.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(log.substr(at, end - at).substr(log.find(' ', at) - at + 1));
  }
  // The entries marked in place, their bytes behind the names kept.
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                "begin run level 10",
                "notice user 2 \"Amy\" file notices/2.BBS",
                "notice user 4 \"Amy\" file notices/4.BBS",
                "entry marked at 0 bytes "
                "03416d790000000000000000000000000000000000000000003300000000000100320000 -> "
                "03416d790000000000000000000000000000000000000000003300000000000100320001",
                "entry marked at 2 bytes "
                "03416d7900000000000000000000000000000000000000000000000000000002003c0000 -> "
                "03416d7900000000000000000000000000000000000000000000000000000002003c0001",
                "run level 10: 0 users put back, 0 entries dropped, 2 notices written, 2 "
                "entries marked",
            }));
}

// Names interleaved in the user file, several users to a name, the list
// in no sorted order: the notices go out in list order, each element's
// users in file order, each user once, and every one is on disk after a
// crash.
TEST(Notices, NoticesFollowTheListThenTheUserFileAndAllAreSynced) {
  EventBoard b;
  b.h.SetUsers({MakeUser("Cy", 50, kDue), MakeUser("Amy", 50, kDue), MakeUser("Bo", 50, kDue),
                MakeUser("Amy", 50, kCurrent), MakeUser("Cy", 50, kCurrent),
                MakeUser("Dee", 50, kDue), MakeUser("Amy", 50, kDue), MakeUser("Eve", 50, kDue)});
  // Amy's second entry ends a year later: not due.
  b.h.SetRegister({MakeEntry("Dee", 1), MakeEntry("Cy", 1), MakeEntry("Amy", 1), MakeEntry("Bo", 1),
                   MakeEntry("Amy", 2)});
  ASSERT_EQ(b.Run(), -1);
  b.h.fs.Crash();
  std::vector<std::string> lines;
  const std::string log = b.h.fs.GetText("TWRGSTR.LOG");
  for (std::size_t at = 0, end; (end = log.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = log.substr(at, end - at);
    if (line.find(" notice ") != std::string::npos)
      lines.push_back(line.substr(line.find(' ') + 1));
  }
  const std::pair<int, const char*> kOrder[] = {{6, "Dee"}, {1, "Cy"},  {5, "Cy"}, {2, "Amy"},
                                                {4, "Amy"}, {7, "Amy"}, {3, "Bo"}};
  std::vector<std::string> expected;
  for (const auto& [number, name] : kOrder) {
    const std::string file = "notices/" + std::to_string(number) + ".BBS";
    expected.push_back("notice user " + std::to_string(number) + " \"" + name + "\" file " + file);
    EXPECT_EQ(b.h.fs.GetText(file), kWarning) << file;
  }
  EXPECT_EQ(lines, expected);
  EXPECT_FALSE(b.h.fs.Has("notices/8.BBS"));
}

TEST(Notices, NotifiedElementWritesNoNoticeButStillNeedsTheTextAndRewritesTheRegister) {
  EventBoard b;
  b.h.SetUsers({MakeUser("Amy", 50, kDue)});
  b.h.fs.Put("notices/1.BBS", std::string("from last run"));
  b.h.SetRegister({MakeEntry("Amy", 1, 50, 7)});  // any non-zero byte is true
  int warning_opens = 0, register_rewrites = 0;
  b.h.fs.before_op = [&](FsOp op, const std::string& path) {
    if (op == FsOp::kOpen && path == "WARNING.JVB") ++warning_opens;
    if (op == FsOp::kRename && path == "REGISTER.DAT") ++register_rewrites;
    return 0;
  };
  ASSERT_EQ(b.Run(), -1);
  EXPECT_EQ(warning_opens, 2);  // sized in the pre-flight, then read
  EXPECT_EQ(register_rewrites, 1);
  EXPECT_EQ(b.h.fs.GetText("notices/1.BBS"), "from last run");
  EXPECT_EQ(b.File("REGISTER.DAT"), RegisterBytes({MakeEntry("Amy", 1, 50, 1)}));
}

TEST(Notices, SameElementTwiceWritesEachNoticeOnceAndRewritesOnce) {
  EventBoard b;
  // Both Amys are due, so Amy's entry is twice on the notify list.
  b.h.SetUsers({MakeUser("Amy", 50, kDue), MakeUser("Amy", 50, kDue)});
  b.h.SetRegister({MakeEntry("Amy", 1)});
  int notice_creates = 0, register_rewrites = 0;
  b.h.fs.before_op = [&](FsOp op, const std::string& path) {
    if (op == FsOp::kCreate && path.starts_with("notices/")) ++notice_creates;
    if (op == FsOp::kRename && path == "REGISTER.DAT") ++register_rewrites;
    return 0;
  };
  ASSERT_EQ(b.Run(), -1);
  EXPECT_EQ(notice_creates, 2);
  EXPECT_EQ(register_rewrites, 1);
  EXPECT_EQ(b.h.fs.GetText("notices/1.BBS"), kWarning);
  EXPECT_EQ(b.h.fs.GetText("notices/2.BBS"), kWarning);
  EXPECT_EQ(b.File("REGISTER.DAT"), RegisterBytes({MakeEntry("Amy", 1, 50, 1)}));
}

TEST(Notices, RunOutAndDueEntryGetsTheNoticeAfterThePurge) {
  EventBoard b;
  // Ended 1 December 2026: run out and, since 1 November, due.
  b.h.SetUsers({MakeUser("Zed", 10, 0), MakeUser("Amy", 50, Stamp(2025, 12, 1))});
  b.h.SetRegister({MakeEntry("Amy", 1), MakeEntry("Bo", 1)});
  ASSERT_EQ(b.Run(), -1);
  EXPECT_EQ(b.File("TWUSERS.DAT"), UserBytes({MakeUser("Zed", 10, 0), MakeUser("Amy", 10, 0)}));
  EXPECT_EQ(b.h.fs.GetText("notices/2.BBS"), kWarning);
  EXPECT_EQ(b.File("REGISTER.DAT"), RegisterBytes({MakeEntry("Bo", 1)}));
}

TEST(Notices, NoticePathIsTheDirectoryArgumentAsGiven) {
  struct Case {
    std::vector<std::string> args;
    std::string dir_made;
    std::string path;
  } cases[] = {
      {{"/E", "10", "c:\\board\\notes"}, "c:/board/notes", "c:/board/notes/1.BBS"},
      {{"/E", "10", "notes\\"}, "notes/", "notes//1.BBS"},
      {{"/E", "10", "Notes"}, "notes", "notes/1.BBS"},
      {{"/E", "10", "BOARD\\Notes"}, "board/notes", "board/notes/1.BBS"},
  };
  for (const Case& c : cases) {
    EventBoard b(c.args);
    b.h.fs.MakeDir("board");
    b.h.fs.MakeDir(c.dir_made);
    b.h.SetUsers({MakeUser("Amy", 50, kDue)});
    b.h.SetRegister({MakeEntry("Amy", 1)});
    ASSERT_EQ(b.Run(), -1) << c.path;
    EXPECT_EQ(b.h.fs.GetText(c.path), kWarning) << c.path;
  }
}

// The directory's components and an existing notice match ignoring case;
// the directory is listed once for the whole run, the notices are synced
// together, once, and a long path is used whole.
TEST(Notices, DirectoryAndNoticeNamesMatchIgnoringCaseAndCostOneListingAndOneSync) {
  const std::string deep = "Board\\" + std::string(90, 'n');
  EventBoard b({"/E", "10", deep});
  const std::string dir = "board/" + std::string(90, 'N');
  b.h.fs.MakeDir("board");
  b.h.fs.MakeDir(dir);
  std::vector<USERS> users;
  for (int i = 0; i < 5; ++i) users.push_back(MakeUser("Amy", 50, kDue));
  b.h.SetUsers(users);
  b.h.SetRegister({MakeEntry("Amy", 1), MakeEntry("Amy", 2)});
  b.h.fs.Put(dir + "/3.bbs", std::string("old"));
  int syncs = 0, listings = 0;
  b.h.fs.before_op = [&](FsOp op, const std::string& path) {
    if (op == FsOp::kSync && path.starts_with(dir)) ++syncs;
    if (op == FsOp::kList && path == dir) ++listings;
    return 0;
  };
  ASSERT_EQ(b.Run(), -1);
  for (int n = 1; n <= 5; ++n) {
    const std::string name = dir + (n == 3 ? "/3.bbs" : "/" + std::to_string(n) + ".BBS");
    EXPECT_EQ(b.h.fs.GetText(name), kWarning) << name;
  }
  EXPECT_FALSE(b.h.fs.Has(dir + "/3.BBS"));
  EXPECT_EQ(listings, 1);
  EXPECT_EQ(syncs, 1);
  b.h.fs.Crash();
  EXPECT_EQ(b.h.fs.GetText(dir + "/5.BBS"), kWarning) << "synced before the run ended";
}

TEST(Notices, UserNumbersPast32767NameTheirOwnFile) {
  EventBoard b;
  std::vector<USERS> users(32768, MakeUser("Filler", 10, 0));
  users.push_back(MakeUser("Amy", 50, kDue));
  b.h.SetUsers(users);
  b.h.SetRegister({MakeEntry("Amy", 1)});
  ASSERT_EQ(b.Run(), -1);
  EXPECT_EQ(b.h.fs.GetText("notices/32769.BBS"), kWarning);
}

TEST(Notices, EmptyNotifyListWritesNothing) {
  EventBoard b;
  b.h.SetUsers({MakeUser("Amy", 50, kCurrent)});
  b.h.SetRegister({MakeEntry("Amy", 1)});
  Bytes reg = b.File("REGISTER.DAT");
  bool register_renamed = false;
  b.h.fs.before_op = [&](FsOp op, const std::string& path) {
    if (op == FsOp::kRename && path == "REGISTER.DAT") register_renamed = true;
    return 0;
  };
  b.h.fs.Erase("WARNING.JVB");  // not needed when nobody is due
  ASSERT_EQ(b.Run(), -1);
  EXPECT_FALSE(register_renamed);
  EXPECT_EQ(b.File("REGISTER.DAT"), reg);
  EXPECT_EQ(b.h.fs.Names(), (std::vector<std::string>{"REGISTER.DAT", "TWUSERS.DAT"}));
}

TEST(Notices, ACrashAfterTheRunKeepsNoticesAndMarks) {
  EventBoard b;
  b.h.SetUsers({MakeUser("Amy", 50, kDue)});
  b.h.SetRegister({MakeEntry("Amy", 1)});
  ASSERT_EQ(b.Run(), -1);
  b.h.fs.Crash();
  EXPECT_EQ(b.h.fs.GetText("notices/1.BBS"), kWarning);
  EXPECT_EQ(b.File("REGISTER.DAT"), RegisterBytes({MakeEntry("Amy", 1, 50, 1)}));
}

// Amy (user 1) and Bo (user 2) are due; a failure and what it leaves.
struct FailingNotices : ::testing::Test {
  void SetUp() override {
    b.h.SetUsers({MakeUser("Amy", 50, kDue), MakeUser("Bo", 50, kDue)});
    b.h.SetRegister({MakeEntry("Amy", 1), MakeEntry("Bo", 1)});
    reg = b.File("REGISTER.DAT");
  }
  EventBoard b;
  Bytes reg;
};

TEST_F(FailingNotices, ReadOnlyNoticeFileStopsWith5AfterEarlierNotices) {
  b.h.fs.Put("notices/2.BBS", std::string("locked"));
  b.h.fs.SetReadOnly("notices/2.BBS", true);
  EXPECT_EQ(b.Run(), 5);
  EXPECT_EQ(b.h.fs.GetText("notices/1.BBS"), kWarning);
  EXPECT_EQ(b.h.fs.GetText("notices/2.BBS"), "locked");
  EXPECT_EQ(b.File("REGISTER.DAT"), reg);
}

// A backup that appears after the pre-flight looked is met by the marking
// pass's own rename: the notices are out, nothing is marked.
TEST_F(FailingNotices, MarkingRenameFailingKeepsTheNoticesAndTheRegister) {
  const Bytes leftover = RegisterBytes({MakeEntry("Old", 1)});
  b.h.fs.before_op = [&](FsOp op, const std::string& path) {
    if (op == FsOp::kRename && path == "REGISTER.DAT") b.h.fs.Put("REGISTER.JVB", leftover);
    return 0;
  };
  EXPECT_EQ(b.Run(), 5);
  EXPECT_EQ(b.h.fs.GetText("notices/1.BBS"), kWarning);
  EXPECT_EQ(b.h.fs.GetText("notices/2.BBS"), kWarning);
  EXPECT_EQ(b.File("REGISTER.DAT"), reg);
  EXPECT_EQ(b.File("REGISTER.JVB"), leftover);
}

}  // namespace
}  // namespace tw
