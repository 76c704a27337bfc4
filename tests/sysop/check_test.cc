// The health check: each leftover work file judged from real interrupted
// runs (following the advice must never lose a record), each verdict on
// a board built for it, and each other finding with the exit code.
#include "sysop/check.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>

#include "console/commands.h"
#include "console/console_fixture.h"
#include "event/event_fixture.h"
#include "support/sweep_scenarios.h"
#include "sysop/sysop_fixture.h"

namespace tw {
namespace {

// Both helpers take their vector by value, so a row of a table can pass a brace list of records as
// easily as a vector built beforehand.
Bytes Users(std::vector<USERS> u) { return UserBytes(u); }
Bytes Reg(std::vector<REGISTRATION> r) { return RegisterBytes(r); }

// Each row gets a new file system, and the verdict is looked up by the backup's name. The rows
// expect kPutBack where the live file is missing or holds just the start of a result, kStale where
// it holds the whole result of a known change or the leftover is a mere list, and kByHand where no
// known change explains the difference. kLater is for a list whose verdict has to wait for the
// backup beside it.
TEST(Check, EachVerdictOnABoardMadeForIt) {
  const REGISTRATION ann = MakeEntry("Ann", 1), bob = MakeEntry("Bob", 2),
                     cid = MakeEntry("Cid", 3);
  const USERS u1 = MakeUser("Ann", 10, Stamp(2025, 1, 1)), u2 = MakeUser("Bob");
  // A rewrite of the user file may change a user's level, so this difference still counts as a
  // finished change. The renamed copy below differs in a field that no rewrite touches, which
  // turns the same situation into kByHand.
  USERS u1_changed = u1;
  u1_changed.SECURITYLEVEL = 60;
  USERS u1_renamed = u1;
  u1_renamed.USERNAME.assign("Anne");
  struct Case {
    const char* what;
    // A file left out of this map is missing from the board, except that TWUSERS.DAT is supplied
    // when the row has no TWUSERS.JVB.
    std::map<std::string, Bytes> files;  // besides the board's others
    // The leftover to look up. A row may put several on the board, as the finished purge does with
    // REGISTER.JVB and TWRUNOUT.JVB, and just the named one is compared.
    std::string backup;
    Verdict want;
  };
  // The entry as a marking leaves it: the same record with NOTIFIED set. With the unmarked Ann in
  // the backup and on the notify list, this one difference reads as a finished marking.
  REGISTRATION ann_marked = ann;
  ann_marked.NOTIFIED = 1;
  Bytes users_cut = Users({u1, u2});
  // Two records are 630 bytes, so 400 leaves the first one whole and 85 bytes of the second.
  users_cut.resize(400);
  // Files of several read blocks, the difference in a later one: user 250
  // of 300 put back, or renamed; the file cut short inside a record.
  std::vector<USERS> many(300, u1), many_back = many, many_renamed = many;
  // Level and start date are both cleared, the two fields a user put back loses. The index counts
  // from 0, so this is the 251st record.
  many_back[250].SECURITYLEVEL = 0;
  many_back[250].SUBSCRIPTIONDATE = 0;
  many_renamed[250].USERNAME.assign("Ann2");
  Bytes many_cut = Users(many_back);
  // 250 * 315 + 100 = 78850 of 94500 bytes: 250 whole records, then 100 bytes of the very record
  // that was changed. The cut has to win over the change, so the verdict is kPutBack.
  many_cut.resize(250 * 315 + 100);
  // TWRUNOUT.JVB has two roles: the console's backup of the register, and the expiry run's list of
  // entries that ran out. What lies beside it tells them apart. The backup's name matters too: a
  // register {Cid, Ann, Bob} over a backup {Ann, Bob} is a finished subscribe under TWRUNOUT.JVB,
  // but kByHand under REGISTER.JVB, since the expiry run drops or marks entries and adds none. In
  // the purge cut short, dropping Bob should give {Ann, Cid}, and a live {Ann} is just its start.
  const std::vector<Case> cases = {
      {"user file missing", {{"TWUSERS.JVB", Users({u1, u2})}}, "TWUSERS.JVB", Verdict::kPutBack},
      {"user file cut short",
       {{"TWUSERS.JVB", Users({u1, u2})}, {"TWUSERS.DAT", users_cut}},
       "TWUSERS.JVB",
       Verdict::kPutBack},
      {"user file rewritten",
       {{"TWUSERS.JVB", Users({u1, u2})}, {"TWUSERS.DAT", Users({u1_changed, u2})}},
       "TWUSERS.JVB",
       Verdict::kStale},
      {"user file changed otherwise",
       {{"TWUSERS.JVB", Users({u1, u2})}, {"TWUSERS.DAT", Users({u1_renamed, u2})}},
       "TWUSERS.JVB",
       Verdict::kByHand},
      {"a large user file rewritten",
       {{"TWUSERS.JVB", Users(many)}, {"TWUSERS.DAT", Users(many_back)}},
       "TWUSERS.JVB",
       Verdict::kStale},
      {"a large user file cut short",
       {{"TWUSERS.JVB", Users(many)}, {"TWUSERS.DAT", many_cut}},
       "TWUSERS.JVB",
       Verdict::kPutBack},
      {"a large user file changed otherwise late",
       {{"TWUSERS.JVB", Users(many)}, {"TWUSERS.DAT", Users(many_renamed)}},
       "TWUSERS.JVB",
       Verdict::kByHand},
      {"purge finished",
       {{"REGISTER.JVB", Reg({ann, bob, cid})},
        {"REGISTER.DAT", Reg({ann, cid})},
        {"TWRUNOUT.JVB", Reg({bob})}},
       "REGISTER.JVB",
       Verdict::kStale},
      {"purge cut short",
       {{"REGISTER.JVB", Reg({ann, bob, cid})},
        {"REGISTER.DAT", Reg({ann})},
        {"TWRUNOUT.JVB", Reg({bob})}},
       "REGISTER.JVB",
       Verdict::kPutBack},
      {"marking finished",
       {{"REGISTER.JVB", Reg({ann, bob})},
        {"REGISTER.DAT", Reg({ann_marked, bob})},
        {"TWNOTIFY.JVB", Reg({ann})}},
       "REGISTER.JVB",
       Verdict::kStale},
      {"register rewritten otherwise",
       {{"REGISTER.JVB", Reg({ann, bob})}, {"REGISTER.DAT", Reg({cid, ann, bob})}},
       "REGISTER.JVB",
       Verdict::kByHand},
      {"console subscribe finished",
       {{"TWRUNOUT.JVB", Reg({ann, bob})}, {"REGISTER.DAT", Reg({cid, ann, bob})}},
       "TWRUNOUT.JVB",
       Verdict::kStale},
      {"console kill cut short",
       {{"TWRUNOUT.JVB", Reg({ann, bob, cid})}, {"REGISTER.DAT", Reg({ann})}},
       "TWRUNOUT.JVB",
       Verdict::kPutBack},
      {"console backup, register missing",
       {{"TWRUNOUT.JVB", Reg({ann})}},
       "TWRUNOUT.JVB",
       Verdict::kPutBack},
      {"run-out list after its purge",
       {{"TWRUNOUT.JVB", Reg({bob})}, {"REGISTER.DAT", Reg({ann, cid})}},
       "TWRUNOUT.JVB",
       Verdict::kStale},
      {"run-out list beside the purge's backup",
       {{"TWRUNOUT.JVB", Reg({bob})},
        {"REGISTER.JVB", Reg({ann, bob, cid})},
        {"REGISTER.DAT", Reg({ann, cid, MakeEntry("Eve", 1)})}},
       "TWRUNOUT.JVB",
       Verdict::kLater},
      {"notify list",
       {{"TWNOTIFY.JVB", Reg({ann})}, {"REGISTER.DAT", Reg({ann})}},
       "TWNOTIFY.JVB",
       Verdict::kStale},
  };
  for (const Case& c : cases) {
    MemFileSystem fs;
    // Rows about the user file's backup decide for themselves whether a live user file exists.
    // Supplying one here regardless would make "user file missing" a board with a whole user file.
    if (!c.files.count("TWUSERS.JVB")) fs.Put("TWUSERS.DAT", Users({u1, u2}));
    for (const auto& [name, bytes] : c.files) fs.Put(name, bytes);
    std::vector<Leftover> found = JudgeLeftovers(fs);
    auto it = std::find_if(found.begin(), found.end(),
                           [&](const Leftover& l) { return l.backup == c.backup; });
    // This has to be an ASSERT: the lines below dereference the iterator, which must not be the
    // end. It leaves the test, so the rows after a failing one are not tried.
    ASSERT_NE(it, found.end()) << c.what;
    EXPECT_EQ(it->verdict, c.want) << c.what << ": " << it->reason;
  }
}

// A backup of the register judged against the live file: where the live
// file parts from the backup decides which one name's pass may have left
// it, the tries of all names at once (the whole lists) aside. The users
// keep a pass from a name: one with a start was not purged, one without
// was not marked.
TEST(Check, RegisterBackupByWhereLiveAndBackupPart) {
  // Ann and Bob have two entries each, so that one name's pass can touch entries on both sides of
  // the point where the files part.
  REGISTRATION a = MakeEntry("Ann", 1), a2 = MakeEntry("Ann", 2), b = MakeEntry("Bob", 2),
               c = MakeEntry("Cid", 3), b2 = MakeEntry("Bob", 4);
  // A marking keeps the number of entries and changes NOTIFIED. Take backup {Ann marked, Ann 2,
  // Bob} and live {Ann marked, Ann 2 marked, Bob}: they part at the second entry, so Ann is the
  // name to try. Her first entry in the common start does not rule her out, as it was marked
  // before. For a dropped name it would, since a purge takes all the entries of its name.
  REGISTRATION a_marked = a, a2_marked = a2, b_marked = b;
  a_marked.NOTIFIED = a2_marked.NOTIFIED = b_marked.NOTIFIED = 1;
  const USERS ann_started = MakeUser("Ann", 50, Stamp(2026, 1, 1)), bob = MakeUser("Bob"),
              bob_started = MakeUser("Bob", 50, Stamp(2026, 1, 1));
  struct Case {
    const char* what;
    std::vector<REGISTRATION> backup, live;
    // Must stay below the 36 bytes of an entry, or the tail would count as a whole one.
    std::size_t torn_bytes;  // a part of an entry behind the live file's whole ones
    std::vector<USERS> users;
    std::vector<REGISTRATION> runout, notify;  // the lists; both empty: every name
    Verdict want;
  };
  // With backup {Ann, Bob, Cid, Bob 2} and live {Ann, Cid}, the files part at Bob; the backup
  // without Bob is {Ann, Cid}, exactly the live file, so the verdict is kStale. Add Ann 2 at the
  // backup's end and the result should be {Ann, Cid, Ann 2}; live is now just its start, hence
  // kPutBack. With backup {Ann, Bob, Ann 2} and live {Ann, Bob}, dropping Ann would give {Bob},
  // which live does not match, so it is kByHand.
  const std::vector<Case> cases = {
      {"the dropped name's first entry where the common start ends",
       {a, b},
       {a},
       0,
       {ann_started, bob},
       {},
       {},
       Verdict::kStale},
      {"the same with the live file torn",
       {a, b},
       {a},
       5,
       {ann_started, bob},
       {},
       {},
       Verdict::kPutBack},
      {"a name repeated: all its entries dropped, the common start ends before them",
       {a, b, b2},
       {a},
       0,
       {ann_started, bob},
       {},
       {},
       Verdict::kStale},
      {"the name's first entry inside the common start, another after it",
       {a, b, a2},
       {a, b},
       0,
       {},
       {},
       {},
       Verdict::kByHand},
      {"live goes on after the common start: only the next entry's name fits",
       {a, b, c, b2},
       {a, c},
       0,
       {},
       {},
       {},
       Verdict::kStale},
      {"live goes on after the common start, cut short",
       {a, b, c, b2, a2},
       {a, c},
       0,
       {},
       {},
       {},
       Verdict::kPutBack},
      {"live goes on, the next entry's name not on the run-out list",
       {a, b, c},
       {a, c},
       0,
       {},
       {c},
       {c},
       Verdict::kByHand},
      {"live goes on, the next entry's name still started",
       {a, b, c},
       {a, c},
       0,
       {ann_started, bob_started},
       {b, c},
       {a},
       Verdict::kByHand},
      {"the marked name's entries were all marked before",
       {a_marked, b},
       {a_marked, b},
       0,
       {ann_started, bob_started},
       {b},
       {a, b},
       Verdict::kStale},
      {"the first unmarked entry of the name after the common start",
       {a_marked, a2, b},
       {a_marked, a2_marked, b},
       0,
       {ann_started, bob_started},
       {b},
       {a, b},
       Verdict::kStale},
      {"a marking cut short inside the name's entries",
       {a_marked, a2, b},
       {a_marked, a2_marked},
       3,
       {ann_started, bob_started},
       {b},
       {a, b},
       Verdict::kPutBack},
      {"a marked entry where the backup had none",
       {a, b},
       {a, b_marked},
       0,
       {ann_started, bob},
       {b},
       {a, b},
       Verdict::kByHand},
      {"live longer than the backup", {a}, {a, b}, 0, {}, {}, {}, Verdict::kByHand},
  };
  for (const Case& k : cases) {
    MemFileSystem fs;
    // Without users in the row there is no user file, and so no start date that could rule a name
    // out.
    if (!k.users.empty()) fs.Put("TWUSERS.DAT", UserBytes(k.users));
    fs.Put("REGISTER.JVB", RegisterBytes(k.backup));
    Bytes live = RegisterBytes(k.live);
    // The filler is no valid entry; it only makes the file's size uneven. A count of 0 leaves the
    // live file as it is.
    live.resize(live.size() + k.torn_bytes, 'x');
    fs.Put("REGISTER.DAT", live);
    if (!k.runout.empty()) fs.Put("TWRUNOUT.JVB", RegisterBytes(k.runout));
    if (!k.notify.empty()) fs.Put("TWNOTIFY.JVB", RegisterBytes(k.notify));
    std::vector<Leftover> found = JudgeLeftovers(fs);
    ASSERT_FALSE(found.empty()) << k.what;
    // The register's backup is expected first even when the two lists lie beside it, so the
    // verdict below is about REGISTER.JVB and not about a list.
    EXPECT_EQ(found[0].backup, "REGISTER.JVB") << k.what;
    EXPECT_EQ(found[0].verdict, k.want) << k.what << ": " << found[0].reason;
  }
}

// The console's backup: a kill drops every entry of one name, the one
// where the live file first parts from the backup.
TEST(Check, ConsoleBackupByWhereLiveAndBackupPart) {
  const REGISTRATION a = MakeEntry("Ann", 1), a2 = MakeEntry("Ann", 2), b = MakeEntry("Bob", 2),
                     c = MakeEntry("Cid", 3);
  REGISTRATION a_other = a;
  // The name is three characters long, so byte 10 lies behind it in the fixed field. Names compare
  // equal while the raw records differ, which keeps the judge from relying on one kind of
  // comparison alone.
  a_other.USERNAME.bytes[10] = 'x';  // the same name, other bytes behind it
  struct Case {
    const char* what;
    std::vector<REGISTRATION> backup, live;
    Verdict want;
  };
  // For backup {Ann, Bob, Ann 2, Cid} the files part at once, so Ann is the name killed and the
  // full result is {Bob, Cid}. Live {Bob, Cid} is finished, {Bob} is cut short, and {Bob, Ann 2,
  // Cid} still holds an entry of Ann, which no kill leaves. In the last row a kill of Ann would
  // leave {Bob}, but live goes on with an entry of the same name, so it is kByHand.
  const std::vector<Case> cases = {
      {"kill of a repeated name finished", {a, b, a2, c}, {b, c}, Verdict::kStale},
      {"kill of a repeated name cut short", {a, b, a2, c}, {b}, Verdict::kPutBack},
      {"kill of the last name finished", {a, a2, b, c}, {a, a2, b}, Verdict::kStale},
      {"an entry of the name left behind", {a, b, a2, c}, {b, a2, c}, Verdict::kByHand},
      {"a change whose entry's name has other bytes behind it",
       {a, b},
       {b, a_other},
       Verdict::kByHand},
  };
  for (const Case& k : cases) {
    MemFileSystem fs;
    fs.Put("TWRUNOUT.JVB", RegisterBytes(k.backup));
    fs.Put("REGISTER.DAT", RegisterBytes(k.live));
    std::vector<Leftover> found = JudgeLeftovers(fs);
    // One leftover lies on the board, so exactly one must be reported. The check also guards the
    // index below.
    ASSERT_EQ(found.size(), 1u) << k.what;
    EXPECT_EQ(found[0].verdict, k.want) << k.what << ": " << found[0].reason;
  }
}

// Boards of many names, each of which may have been the pass's: judging
// them must not try every name against the whole register.
TEST(Check, LeftoversOfManyNamesAreJudged) {
  // Trying each name against the whole register would take 50000 * 50000 = 2.5 billion entry
  // comparisons. No expectation measures time; such a judge shows by how long the test runs.
  constexpr std::size_t kNames = 50000;
  std::vector<REGISTRATION> backup;
  for (std::size_t n = 0; n < kNames; ++n) {
    backup.push_back(MakeEntry("User " + std::to_string(n), 1));
  }
  std::vector<REGISTRATION> dropped = backup;
  // Drops "User 25000" from the middle, so the files have a long common start and a long rest
  // after the point where they part.
  dropped.erase(dropped.begin() + kNames / 2);
  // Keeps the first 37500 entries of the result: 25000 before the gap and 12500 after it. The cut
  // therefore lies well past the parting point, and the judge has to follow the rest to its end to
  // tell it from the finished purge.
  std::vector<REGISTRATION> cut(dropped.begin(), dropped.begin() + kNames * 3 / 4);
  struct Case {
    const char* what;
    const char* backup_name;
    // A reference, to spare copies of these large lists; the vectors above must outlive the table.
    const std::vector<REGISTRATION>& live;
    Verdict want;
  };
  const std::vector<Case> cases = {
      {"the purge of one name finished", "REGISTER.JVB", dropped, Verdict::kStale},
      {"the purge of one name cut short", "REGISTER.JVB", cut, Verdict::kPutBack},
      {"a kill finished", "TWRUNOUT.JVB", dropped, Verdict::kStale},
      {"a kill cut short", "TWRUNOUT.JVB", cut, Verdict::kPutBack},
  };
  for (const Case& k : cases) {
    MemFileSystem fs;
    fs.Put(k.backup_name, RegisterBytes(backup));
    fs.Put("REGISTER.DAT", RegisterBytes(k.live));
    std::vector<Leftover> found = JudgeLeftovers(fs);
    ASSERT_EQ(found.size(), 1u) << k.what;
    EXPECT_EQ(found[0].verdict, k.want) << k.what << ": " << found[0].reason;
  }
}

// Each row spoils one thing on a healthy board. A spoiled board may raise further findings, so a
// row looks for its own text within the output, while the healthy ones must match the whole
// output.
TEST(Check, FindingsAndExitCodes) {
  struct Case {
    const char* what;
    std::function<void(MemFileSystem&)> spoil;
    std::string want;  // "" for a healthy board
    OptionArgs args = {};
  };
  const std::vector<Case> cases = {
      {"healthy", [](MemFileSystem&) {}, ""},
      {"torn user file",
       [](MemFileSystem& fs) {
         Bytes b = *fs.Get("TWUSERS.DAT");
         // Two records of 315 bytes and 7 more make the 637 bytes that the expected text names.
         b.resize(b.size() + 7);
         fs.Put("TWUSERS.DAT", b);
       },
       "TWUSERS.DAT is 637 bytes, not a whole number of 315-byte records\n    the console and the "
       "expiry run stop with runtime error 100 at its last record; USERBACK.JVB holds the user "
       "file as at the last start of twrgstr: cp USERBACK.JVB TWUSERS.DAT"},
      {"torn register",
       [](MemFileSystem& fs) {
         Bytes b = *fs.Get("REGISTER.DAT");
         // One entry of 36 bytes and 5 more make 41, and the advice cuts the file back to 36.
         b.resize(b.size() + 5);
         fs.Put("REGISTER.DAT", b);
       },
       "keep its 1 whole entries: truncate -s 36 REGISTER.DAT"},
      {"no register", [](MemFileSystem& fs) { fs.Erase("REGISTER.DAT"); },
       "REGISTER.DAT is missing\n    1 user has a subscription start date, so the register is "
       "lost, not new: restore REGISTER.DAT from a backup"},
      {"no warning", [](MemFileSystem& fs) { fs.Erase("WARNING.JVB"); }, "WARNING.JVB is missing"},
      {"warning text not a file",
       [](MemFileSystem& fs) {
         // The file goes first, so that the name stands for the directory alone.
         fs.Erase("WARNING.JVB");
         fs.MakeDir("WARNING.JVB");
       },
       "WARNING.JVB is a directory\n    the console and the expiry run refuse it"},
      {"a work name that is a directory", [](MemFileSystem& fs) { fs.MakeDir("USERBACK.NEW"); },
       "USERBACK.NEW is a directory\n    the program makes or writes this name itself"},
      {"the lock file a directory", [](MemFileSystem& fs) { fs.MakeDir("TWRGSTR.LCK"); },
       "TWRGSTR.LCK is a directory\n    the lock file among runs of twrgstr must be a file of "
       "its own"},
      {"the lock file of owner and group only",
       [](MemFileSystem& fs) {
         fs.Put("TWRGSTR.LCK", Bytes{});
         // The last digit is 0, so other users have no access and the board stays healthy. The
         // next row leaves the mode a new file gets here, 0644, and expects the finding.
         fs.SetPermissions("TWRGSTR.LCK", {0660, 1000, 1000});
       },
       ""},
      {"the lock file readable by all", [](MemFileSystem& fs) { fs.Put("TWRGSTR.LCK", Bytes{}); },
       "TWRGSTR.LCK has mode 0644, open to all users\n    anyone can take the lock and stall "
       "the runs: chmod 660 TWRGSTR.LCK"},
      {"the lock file with only the others' execute bit",
       [](MemFileSystem& fs) {
         fs.Put("TWRGSTR.LCK", Bytes{});
         // The others' digit is 1, execute alone, and that is enough for the finding. The leading
         // 2 is the set-group-ID bit, which the printed mode must keep.
         fs.SetPermissions("TWRGSTR.LCK", {02661, 1000, 1000});
       },
       "TWRGSTR.LCK has mode 2661, open to all users"},
      {"entry without a user",
       [](MemFileSystem& fs) { fs.Put("REGISTER.DAT", RegisterBytes({MakeEntry("Gone", 1)})); },
       "the register entry of Gone matches no user"},
      {"a name twice",
       [](MemFileSystem& fs) {
         // Records are numbered from 1 in file order, hence "(1, 3)".
         fs.Put("TWUSERS.DAT", UserBytes({MakeUser("Ann", 10, Stamp(2026, 1, 1)), MakeUser("Bob"),
                                          MakeUser("Ann", 10, Stamp(2026, 1, 1))}));
       },
       "the name Ann is in several user records (1, 3)"},
      {"names alike but for a no-break space",
       [](MemFileSystem& fs) {
         // Byte 0xFF is the no-break space of code page 437. On a screen the two names look the
         // same, yet they are different names, so this is not the finding for a name held twice.
         fs.Put("TWUSERS.DAT", UserBytes({MakeUser("Ann", 10, Stamp(2026, 1, 1)), MakeUser("BOB"),
                                          MakeUser("BOB\xff")}));
       },
       "users 2, 3 have 2 names that look alike (BOB)"},
      {"names alike but for blanks and case, one of them twice",
       [](MemFileSystem& fs) {
         // Without blanks and case all four become MARYJONES. Users 4 and 6 share one spelling, so
         // four users make three names.
         fs.Put("TWUSERS.DAT",
                UserBytes({MakeUser("Ann", 10, Stamp(2026, 1, 1)), MakeUser("Mary Jones"),
                           MakeUser("Bob"), MakeUser("MARYJONES"), MakeUser("mary  jones "),
                           MakeUser("MARYJONES")}));
       },
       "users 2, 4, 5, 6 have 3 names that look alike"},
      {"a start date without an entry",
       [](MemFileSystem& fs) {
         fs.Put("TWUSERS.DAT", UserBytes({MakeUser("Ann", 10, Stamp(2026, 1, 1)),
                                          MakeUser("Bob", 50, Stamp(2026, 2, 1))}));
       },
       "users with a subscription date but no register entry: 2"},
      {"an entry without a start date",
       [](MemFileSystem& fs) {
         fs.Put("TWUSERS.DAT", UserBytes({MakeUser("Ann", 50), MakeUser("Bob")}));
       },
       "users with a register entry but no start date: 1"},
      {"a start date that is no day",
       [](MemFileSystem& fs) {
         fs.Put("TWUSERS.DAT",
                UserBytes({MakeUser("Ann", 50, Stamp(2026, 13, 1)), MakeUser("Bob")}));
       },
       "users whose start date is no calendar day: 1"},
      {"leftover", [](MemFileSystem& fs) { fs.Put("TWNOTIFY.JVB", Bytes{}); },
       "1. rm TWNOTIFY.JVB    # the list of a run that stopped before its first change"},
      {"tonight's run without its notice directory",
       [](MemFileSystem& fs) {
         // Ann's year ends on 10 January 2027 and her notice falls due a month earlier, so the run
         // has to write into "notices", which this board does not have. With the start of the
         // healthy board the row would not test that.
         fs.Put("TWUSERS.DAT",
                UserBytes({MakeUser("Ann", 50, Stamp(2026, 1, 10)), MakeUser("Bob")}));
       },
       "tonight's run (twrgstr /E 10 notices) would stop: Runtime error 003 at ",
       {"--level", "10", "notices"}},
  };
  for (const Case& c : cases) {
    MemFileSystem fs;
    // The healthy board: Ann has both a start date and an entry, Bob has neither, so neither date
    // finding applies until a row spoils it.
    fs.Put("TWUSERS.DAT", UserBytes({MakeUser("Ann", 10, Stamp(2026, 1, 1)), MakeUser("Bob")}));
    fs.Put("REGISTER.DAT", RegisterBytes({MakeEntry("Ann", 1)}));
    fs.Put("WARNING.JVB", std::string("Renew.\r\n"));
    c.spoil(fs);
    OptionResult r = RunOption(RunCheck, c.args, fs);
    EXPECT_EQ(fs.lock_tries, 0) << c.what;  // a look never waits for a run
    if (c.want.empty()) {
      EXPECT_EQ(r.code, 0) << c.what << ": " << r.out;
      EXPECT_EQ(r.out, "The board is healthy.\n");
    } else {
      EXPECT_EQ(r.code, 1) << c.what;
      EXPECT_NE(r.out.find(c.want), std::string::npos) << c.what << ":\n" << r.out;
    }
  }
}

// The name findings rest on hashes that only say which names may meet:
// whatever the hash (one that makes every name collide, one of a few
// buckets) and however few users a round of the comparison takes, the
// findings are the same, none made by a collision and none hidden by
// one. The board is larger than a block of the reads, with the users of
// one finding in different blocks.
TEST(Check, NameFindingsDoNotDependOnTheHash) {
  std::vector<USERS> users;
  std::vector<REGISTRATION> entries;
  // The keys are user numbers, counted from 1 as the findings print them, so each number in the
  // expected texts can be looked up here.
  const std::map<std::size_t, USERS> special = {
      {1, MakeUser("Ann", 50, Stamp(2026, 1, 1))},
      {2, MakeUser("Mary Jones")},
      {3, MakeUser("Cid", 50)},  // an entry, no start
      {257, MakeUser("Ann", 50, Stamp(2026, 1, 1))},
      {300, MakeUser("MARYJONES")},
      {400, MakeUser("Dee", 50, Stamp(2026, 13, 1))},
      {513, MakeUser("mary  jones ")},
      {600, MakeUser("Ann", 50, Stamp(2026, 1, 1))},
  };
  // Gone has one entry at the front and, from the list after the loop, another at the end. Each is
  // reported, so this name makes two of the findings.
  entries.push_back(MakeEntry("Gone", 1));
  for (std::size_t n = 1; n <= 600; ++n) {
    if (special.count(n)) {
      users.push_back(special.at(n));
      // A special user gets no entry here. The names that need one are added after the loop, which
      // leaves the three spellings of Mary Jones without start or entry and so in no other
      // finding.
      continue;
    }
    const std::string name = "User " + std::to_string(n);
    users.push_back(MakeUser(name, 50, Stamp(2026, 1, 1)));
    // Odd users have a start but no entry.
    if (n % 2 == 0) entries.push_back(MakeEntry(name, 1));
  }
  for (const char* name : {"Ann", "Cid", "Dee", "Gone"}) entries.push_back(MakeEntry(name, 1));
  MemFileSystem fs;
  fs.Put("TWUSERS.DAT", UserBytes(users));
  fs.Put("REGISTER.DAT", RegisterBytes(entries));
  fs.Put("WARNING.JVB", std::string("Renew.\r\n"));

  const OptionResult plain = RunOption(RunCheck, {}, fs);
  EXPECT_EQ(plain.code, 1);
  // Of the 300 odd users, 1, 3, 257 and 513 are special, which leaves 296 with a start and no
  // entry. Ten are printed, 5 to 23, and 296 - 10 = 286 are counted as more.
  const std::vector<std::string> wanted = {
      "the name Ann is in several user records (1, 257, 600)\n",
      "users 2, 300, 513 have 3 names that look alike (MARYJONES)\n",
      "users with a subscription date but no register entry: 5, 7, 9, 11, 13, 15, 17, 19, 21, 23 "
      "and 286 more\n",
      "users with a register entry but no start date: 3\n",
      "users whose start date is no calendar day: 400\n",
      "the register entry of Gone matches no user\n",
  };
  // Each search starts behind the last match, so the findings must also come in this order.
  std::size_t at = 0;
  for (const std::string& w : wanted) {
    std::size_t found = plain.out.find(w, at);
    ASSERT_NE(found, std::string::npos) << w << "in order in:\n" << plain.out;
    at = found + w.size();
  }
  // Once for each of its two entries, and nothing else matches no user.
  const std::string gone = "the register entry of Gone matches no user";
  EXPECT_NE(plain.out.find(gone, plain.out.find(gone) + 1), std::string::npos) << plain.out;
  // The six texts above and the second entry of Gone make seven.
  EXPECT_NE(plain.out.find("7 findings for the sysop."), std::string::npos) << plain.out;

  struct Case {
    const char* what;
    CheckTuning tuning;
  };
  const auto one = [](std::string_view) { return std::uint32_t{7}; };
  // Just four values: a name of three bytes and one of seven both give 3.
  const auto by_length = [](std::string_view s) {
    return static_cast<std::uint32_t>(s.size() % 4);
  };
  const std::vector<Case> cases = {
      {"every name collides", {one, DefaultCheckTuning().compare_bytes}},
      {"every name collides, rounds of one hash", {one, 1}},
      {"four hashes, small rounds", {by_length, 64}},
      {"rounds of one hash", {DefaultCheckTuning().hash, 1}},
  };
  for (const Case& c : cases) {
    const CheckTuning before = SetCheckTuning(c.tuning);
    const OptionResult r = RunOption(RunCheck, {}, fs);
    // The tuning outlives a single check, so the old one goes back before anything is compared;
    // otherwise later rows and tests would run with this row's hash.
    SetCheckTuning(before);
    EXPECT_EQ(r.code, plain.code) << c.what;
    EXPECT_EQ(r.out, plain.out) << c.what;
  }
}

// A collision between the name of a user and the name of an entry
// neither enters the user nor matches the entry.
TEST(Check, ACollisionIsNoMatch) {
  MemFileSystem fs;
  // Ann is in order. Bob has entries but no start, and Cid has a start but no entry.
  fs.Put("TWUSERS.DAT", UserBytes({MakeUser("Ann", 50, Stamp(2026, 1, 1)), MakeUser("Bob", 50),
                                   MakeUser("Cid", 50, Stamp(2026, 1, 1))}));
  fs.Put("REGISTER.DAT", RegisterBytes({MakeEntry("Ann", 1), MakeEntry("Bob", 1),
                                        MakeEntry("Eve", 1), MakeEntry("Bob", 1)}));
  fs.Put("WARNING.JVB", std::string("Renew.\r\n"));
  // With one hash for all names, Cid collides with the entry of Eve. Taken as a match, that would
  // hide both the finding on Cid and the one on Eve.
  const CheckTuning before = SetCheckTuning({[](std::string_view) { return std::uint32_t{0}; }, 1});
  const OptionResult r = RunOption(RunCheck, {}, fs);
  SetCheckTuning(before);
  EXPECT_EQ(r.code, 1);
  // The whole output is compared, so an extra finding fails as well. Bob has two entries, but user
  // 2 is listed once.
  EXPECT_EQ(r.out,
            "users with a subscription date but no register entry: 3\n"
            "    no run ever puts them back; subscribe them again, or kill their subscription in "
            "the console\n"
            "users with a register entry but no start date: 2\n"
            "    their entries end on a day computed from 1980-00-00: the next run puts them back; "
            "subscribe them again to give them a start\n"
            "the register entry of Eve matches no user\n"
            "    the expiry run never ends it; rename the user back, or kill it by hand\n"
            "3 findings for the sysop.\n");
}

// With the run's own arguments and a board it can run on, nothing is
// foreseen; the same board with the notice directory gone is.
TEST(Check, ForeseesTheRunOnlyWithTheStopItMeets) {
  MemFileSystem fs;
  fs.Put("TWUSERS.DAT", UserBytes({MakeUser("Ann", 50, Stamp(2026, 1, 10))}));
  fs.Put("REGISTER.DAT", RegisterBytes({MakeEntry("Ann", 1)}));
  fs.Put("WARNING.JVB", std::string("Renew.\r\n"));
  fs.MakeDir("notices");
  EXPECT_EQ(RunOption(RunCheck, {"--level", "10", "notices"}, fs).code, 0);
  // The "notices" directory is still there; the argument names one that was never made, and the
  // run would stop at it.
  EXPECT_EQ(RunOption(RunCheck, {"--level", "10", "elsewhere"}, fs).code, 1);
  // Nothing written by either.
  EXPECT_EQ(fs.Names(), (std::vector<std::string>{"REGISTER.DAT", "TWUSERS.DAT", "WARNING.JVB"}));
}

}  // namespace
}  // namespace tw

namespace tw {
namespace {

// Leftovers with no intent beside them, two at a time, over a register
// that is whole, empty or missing: --check gives one voice. Every move it
// prints is the plan's; where the plan cannot judge the board, no line
// moves or removes anything; and no two moves ever go onto one name.
TEST(Check, LeftoversWithoutAnIntentNeverGetTwoMovesOntoOneName) {
  const USERS ann = MakeUser("Ann", 50, Stamp(2026, 1, 1));
  const Bytes users = Users({ann, MakeUser("Bob")});
  const Bytes reg = Reg({MakeEntry("Ann", 1), MakeEntry("Bob", 2)});
  // Inside this test the name hides the type that JudgeLeftovers returns. The test reads what
  // --check prints and does not call the judge itself.
  struct Leftover {
    const char* name;
    Bytes bytes;
  };
  // Most names come with one content that fits the board and one that does not, such as a run-out
  // entry for Ann and one for Zed, who is nowhere else. The 8 rows make 28 pairs.
  const std::vector<Leftover> leftovers = {
      {"TWUSERS.JVB", users},
      {"TWUSERS.JVB", Users({MakeUser("Ann", 10), MakeUser("Bob")})},
      {"REGISTER.JVB", reg},
      {"REGISTER.JVB", Reg({MakeEntry("Cid", 3)})},
      {"TWRUNOUT.JVB", Reg({MakeEntry("Ann", 1)})},
      {"TWRUNOUT.JVB", Reg({MakeEntry("Zed", 9)})},
      {"TWNOTIFY.JVB", Reg({MakeEntry("Bob", 2)})},
      {"USERBACK.NEW", users},
  };
  const std::vector<std::optional<Bytes>> registers = {reg, Bytes{}, std::nullopt};
  // A command counts at the start of a line, after two blanks, or after a dot and a blank, as in
  // "1. mv REGISTER.JVB REGISTER.DAT"; an "mv" after a word in running text does not match. Group
  // 2 is the name moved onto.
  const std::regex move(R"((?:^|[ .] )mv (?:-f )?(\S+) (\S+))");
  const std::regex any_change(R"((^|[ .] )(mv|rm) )");
  int judged = 0, refused = 0;
  for (std::size_t a = 0; a < leftovers.size(); ++a) {
    for (std::size_t b = a + 1; b < leftovers.size(); ++b) {
      // Two contents under one name cannot lie on one board, as the second would replace the
      // first. This skips 3 of the 28 pairs, and 25 pairs over 3 registers make 75 boards.
      if (std::string(leftovers[a].name) == leftovers[b].name) continue;
      for (const auto& live : registers) {
        MemFileSystem fs;
        fs.Put("TWUSERS.DAT", users);
        if (live) fs.Put("REGISTER.DAT", *live);
        fs.Put(leftovers[a].name, leftovers[a].bytes);
        fs.Put(leftovers[b].name, leftovers[b].bytes);
        const std::string out = RunOption(RunCheck, {}, fs).out;
        SCOPED_TRACE(out);
        std::set<std::string> targets;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
          std::smatch m;
          if (std::regex_search(line, m, move)) {
            // Two moves onto REGISTER.DAT, say from REGISTER.JVB and from TWRUNOUT.JVB, would have
            // the second overwrite what the first put back. The insert reports false for a name
            // already in the set.
            EXPECT_TRUE(targets.insert(m[2]).second) << "a second move onto " << m[2];
          }
        }
        if (out.find("cannot be judged safely") != std::string::npos) {
          ++refused;
          // A refusal may give no command that changes a file, has to tell the sysop what to
          // compare, and must not send them back to --check, which would refuse the same board
          // again.
          EXPECT_FALSE(std::regex_search(out, any_change));
          EXPECT_NE(out.find("compare it with"), std::string::npos);
          EXPECT_EQ(out.find("Run twrgstr --check again"), std::string::npos);
        } else {
          ++judged;
        }
      }
    }
  }
  // Both branches must have been taken on several of the 75 boards; a report that refused every
  // board, or none, would leave half of the expectations untried.
  EXPECT_GT(judged, 5);
  EXPECT_GT(refused, 5);
}

}  // namespace
}  // namespace tw
