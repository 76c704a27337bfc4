/*
 * Runs the whole event on small boards and compares the files it leaves, byte for byte, with
 * expected records. A run-out entry leads first to the user rewrite, which sets the level from the
 * arguments and clears the date, and then to the register purge; both go by name. The failure
 * tests rely on that order to tell which file must be new and which still old. They steer the run
 * through before_op, set after the board is filled: 0 lets an operation proceed, another number
 * makes it fail and becomes the exit code.
 */
#include <gtest/gtest.h>

#include <set>

#include "event/event_fixture.h"

namespace tw {
namespace {

// Amy's 1-year entry ends 2025-03-01 and has run out. Her 5-year entry would last until 2029-03-01
// for the first record, yet it is purged too, because the purge matches names and not single
// entries.
TEST(Expirations, PutsBackEveryUserOfARunOutNameAndPurgesEveryEntry) {
  EventBoard b({"/E", "-3", "notices"});
  USERS amy = MakeUser("Amy", 60, Stamp(2024, 3, 1));
  amy.USERNAME.bytes[20] = 0x5A;  // junk behind the name passes through
  amy.EXTRA[3] = 9;
  // Holds no subscription date, but shares the name and so is put back as well.
  USERS amy_unsubscribed = MakeUser("Amy", 20, 0);
  // Ends 2026-11-02, before today, with a notice date of 2026-10-02 in the current year, so Cy is
  // both run out and due. Being the fourth record makes the notice 4.BBS.
  USERS cy = MakeUser("Cy", 55, Stamp(2025, 11, 2));
  USERS keep = MakeUser("Dee", 70, Stamp(2026, 6, 1));
  // Names match by case: no entry is spelled this way, so the record stays as it is.
  USERS amy_lower = MakeUser("amy", 30, Stamp(2020, 1, 1));
  b.h.SetUsers({amy, keep, amy_unsubscribed, cy, amy_lower});
  // Two entries of Amy, one of Cy; Dee's is current; "Ghost" has no user.
  b.h.SetRegister({MakeEntry("Amy", 5, 60), MakeEntry("Dee", 1), MakeEntry("Cy", 1),
                   MakeEntry("Ghost", 1), MakeEntry("Amy", 1, 60)});
  ASSERT_EQ(b.Run(), -1);

  // Only these two fields change in the expected copies, so the junk and EXTRA bytes set above
  // must survive the rewrite.
  for (USERS* u : {&amy, &amy_unsubscribed, &cy}) {
    u->SECURITYLEVEL = -3;
    u->SUBSCRIPTIONDATE = 0;
  }
  // Same records, same order, same length: user numbers stay.
  EXPECT_EQ(b.File("TWUSERS.DAT"), UserBytes({amy, keep, amy_unsubscribed, cy, amy_lower}));
  EXPECT_EQ(b.File("REGISTER.DAT"), RegisterBytes({MakeEntry("Dee", 1), MakeEntry("Ghost", 1)}));
  // Cy ran out in the notice month: the notice still goes out.
  EXPECT_EQ(b.h.fs.Names(), (std::vector<std::string>{"REGISTER.DAT", "TWRGSTR.LOG", "TWUSERS.DAT",
                                                      "WARNING.JVB", "notices/4.BBS"}));
}

TEST(Expirations, SameNameTwiceOnTheListIsPutBackOnceInOneRegisterRewrite) {
  EventBoard b;
  // Both Amys ran out: Amy is on the run-out list twice.
  b.h.SetUsers({MakeUser("Amy", 60, Stamp(2020, 1, 1)), MakeUser("Amy", 60, Stamp(2021, 1, 1))});
  // The single Amy entry matches both users, ending 2021-01-01 and 2022-01-01. Neither notice
  // falls in 2026, so no marking pass adds a rewrite of its own.
  b.h.SetRegister({MakeEntry("Amy", 1), MakeEntry("Bo", 1)});
  int register_rewrites = 0;
  b.h.fs.before_op = [&](FsOp op, const std::string& path) {
    // A rewrite begins by renaming the live file to its backup, so these renames count the passes.
    if (op == FsOp::kRename && path == "REGISTER.DAT") ++register_rewrites;
    return 0;
  };
  ASSERT_EQ(b.Run(), -1);
  EXPECT_EQ(register_rewrites, 1);
  EXPECT_EQ(b.File("TWUSERS.DAT"), UserBytes({MakeUser("Amy", 10, 0), MakeUser("Amy", 10, 0)}));
  EXPECT_EQ(b.File("REGISTER.DAT"), RegisterBytes({MakeEntry("Bo", 1)}));
}

TEST(Expirations, EmptyRunOutListTouchesNeitherFile) {
  EventBoard b;
  // Ends 2027-06-01 with its notice on 2027-05-01, so neither list gets an entry.
  b.h.SetUsers({MakeUser("Amy", 60, Stamp(2026, 6, 1))});
  b.h.SetRegister({MakeEntry("Amy", 1), MakeEntry("Ghost", 1)});
  Bytes users = b.File("TWUSERS.DAT"), reg = b.File("REGISTER.DAT");
  std::set<std::string> changed;
  b.h.fs.before_op = [&](FsOp op, const std::string& path) {
    if (op == FsOp::kCreate || op == FsOp::kRename || op == FsOp::kWrite || op == FsOp::kErase) {
      changed.insert(path);
    }
    return 0;
  };
  ASSERT_EQ(b.Run(), -1);
  EXPECT_EQ(b.File("TWUSERS.DAT"), users);
  EXPECT_EQ(b.File("REGISTER.DAT"), reg);
  // The two lists are created even when they stay empty, and are gone again by the end.
  EXPECT_EQ(changed, (std::set<std::string>{"TWRUNOUT.JVB", "TWNOTIFY.JVB"}));
  EXPECT_FALSE(b.h.fs.Has("TWRUNOUT.JVB") || b.h.fs.Has("TWNOTIFY.JVB"));
}

// A board where Amy ran out; the state of every file after a failure.
struct FailingExpirations : ::testing::Test {
  void SetUp() override {
    b.h.SetUsers({MakeUser("Amy", 60, Stamp(2020, 1, 1)), MakeUser("Bo", 50, Stamp(2026, 6, 1))});
    b.h.SetRegister({MakeEntry("Amy", 1), MakeEntry("Bo", 1)});
    users = b.File("TWUSERS.DAT");
    reg = b.File("REGISTER.DAT");
    // Amy ended 2021-01-01 and drops to the default level 10; Bo runs until 2027-06-01 and stays
    // untouched.
    rewritten = UserBytes({MakeUser("Amy", 10, 0), MakeUser("Bo", 50, Stamp(2026, 6, 1))});
  }
  EventBoard b;
  Bytes users, reg, rewritten;
  const Bytes leftover = RegisterBytes({MakeEntry("Old", 1)});
};

// A backup that appears after the pre-flight looked is still met by the
// purge's own rename.
TEST_F(FailingExpirations, RegisterRenameFailingAfterTheUserRewriteKeepsTheRegister) {
  b.h.fs.before_op = [&](FsOp op, const std::string& path) {
    // Planted just before the rename, when the user rewrite is already complete, hence the new
    // users beside the old register below.
    if (op == FsOp::kRename && path == "REGISTER.DAT") b.h.fs.Put("REGISTER.JVB", leftover);
    return 0;
  };
  EXPECT_EQ(b.Run(), 5);
  EXPECT_EQ(b.File("TWUSERS.DAT"), rewritten);
  EXPECT_FALSE(b.h.fs.Has("TWUSERS.JVB"));
  EXPECT_EQ(b.File("REGISTER.DAT"), reg);
  EXPECT_EQ(b.File("REGISTER.JVB"), leftover);
}

TEST_F(FailingExpirations, WriteFailureKeepsTheOldUsersInTheBackup) {
  b.h.fs.before_op = [&](FsOp op, const std::string& path) {
    return op == FsOp::kWrite && path == "TWUSERS.DAT" ? 101 : 0;
  };
  EXPECT_EQ(b.Run(), 101);
  EXPECT_EQ(b.File("TWUSERS.JVB"), users);
  // The failed write leaves the new live file empty, so the backup holds the only full copy; the
  // purge has not started.
  EXPECT_TRUE(b.File("TWUSERS.DAT").empty());
  EXPECT_EQ(b.File("REGISTER.DAT"), reg);
}

TEST_F(FailingExpirations, PurgeWriteFailureKeepsTheOldRegisterInTheBackup) {
  b.h.fs.before_op = [&](FsOp op, const std::string& path) {
    return op == FsOp::kWrite && path == "REGISTER.DAT" ? 101 : 0;
  };
  EXPECT_EQ(b.Run(), 101);
  EXPECT_EQ(b.File("TWUSERS.DAT"), rewritten);
  EXPECT_EQ(b.File("REGISTER.JVB"), reg);
  EXPECT_TRUE(b.File("REGISTER.DAT").empty());
}

TEST_F(FailingExpirations, ACrashAfterTheRunKeepsTheRewrittenFiles) {
  ASSERT_EQ(b.Run(), -1);
  // The run has returned by now, so the new contents and the removal of the backups must already
  // be on disk.
  b.h.fs.Crash();
  EXPECT_EQ(b.File("TWUSERS.DAT"), rewritten);
  EXPECT_EQ(b.File("REGISTER.DAT"), RegisterBytes({MakeEntry("Bo", 1)}));
  EXPECT_FALSE(b.h.fs.Has("TWUSERS.JVB") || b.h.fs.Has("REGISTER.JVB"));
}

TEST(Expirations, KeepsTheHostsSpellingOfTheFiles) {
  EventBoard b;
  b.h.fs.Put("twusers.dat", UserBytes({MakeUser("Amy", 60, Stamp(2020, 1, 1))}));
  b.h.fs.Put("register.dat", RegisterBytes({MakeEntry("Amy", 1)}));
  ASSERT_EQ(b.Run(), -1);
  EXPECT_EQ(b.File("twusers.dat"), UserBytes({MakeUser("Amy", 10, 0)}));
  // File also gives empty bytes for a missing file; the name list below shows that the emptied
  // register still exists.
  EXPECT_TRUE(b.File("register.dat").empty());
  EXPECT_EQ(b.h.fs.Names(), (std::vector<std::string>{"TWRGSTR.LOG", "WARNING.JVB", "register.dat",
                                                      "twusers.dat"}));
}

}  // namespace
}  // namespace tw
