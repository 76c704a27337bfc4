// The preview is the expiry run: on random boards it prints the same
// lines, stops the same way and leaves in its view the same files as a
// real run on a copy of the board, and the board itself stays untouched.
#include "sysop/preview.h"

#include <gtest/gtest.h>

#include <random>

#include "data/overlay_file_system.h"
#include "entry/twrgstr.h"
#include "frame/startup.h"
#include "support/program_end.h"
#include "sysop/sysop_fixture.h"

namespace tw {
namespace {

// A board of a few users (some sharing a name), entries of random age,
// notified or not, an entry without a user, and now and then a leftover
// backup, a missing warning text, a read-only notice file or a directory
// the user may not write.
void RandomBoard(std::mt19937& rng, MemFileSystem& fs) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const char* names[] = {"Ann", "Bob", "Cid", "Dee", "Eve"};
  std::vector<USERS> users;
  for (int i = 0, n = 2 + pick(6); i < n; ++i) {
    std::int32_t start = pick(4) ? Stamp(2023 + pick(4), 1 + pick(12), 1 + pick(31)) : 0;
    users.push_back(MakeUser(names[pick(5)], static_cast<std::int16_t>(10 * pick(8)), start));
  }
  std::vector<REGISTRATION> entries;
  for (int i = 0, n = pick(6); i < n; ++i) {
    entries.push_back(MakeEntry(pick(6) ? names[pick(5)] : "Nobody",
                                static_cast<std::uint16_t>(pick(4)), 50,
                                static_cast<std::uint8_t>(pick(3) == 0)));
  }
  fs.MakeDir("notices");
  fs.Put("TWUSERS.DAT", UserBytes(users));
  fs.Put("REGISTER.DAT", RegisterBytes(entries));
  if (pick(8)) fs.Put("WARNING.JVB", std::string("Renew.\r\nNow.\r\n"));
  if (pick(10) == 0) fs.Put("REGISTER.JVB", RegisterBytes({MakeEntry("Ann", 1)}));
  if (pick(10) == 0) fs.Put("TWRUNOUT.JVB", RegisterBytes({MakeEntry("Bob", 1)}));
  if (pick(10) == 0) {
    fs.Put("notices/1.BBS", std::string("old"));
    fs.SetReadOnly("notices/1.BBS", true);
  }
  if (pick(5) == 0) fs.Put("notices/2.BBS", std::string("kept from an earlier run"));
  // A directory the user may not write.
  if (pick(12) == 0) fs.SetDirWritable("notices", false);
  if (pick(12) == 0) fs.SetDirWritable("", false);
}

std::map<std::string, Bytes> Files(const MemFileSystem& fs) {
  std::map<std::string, Bytes> files;
  for (const auto& name : fs.Names()) files[name] = *fs.Get(name);
  return files;
}

TEST(Preview, AgreesWithTheRealRunOnRandomBoards) {
  std::mt19937 rng(20261222);
  int stopped = 0, changed = 0;
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::mt19937 same_board = rng;
    MemFileSystem disk;
    RandomBoard(rng, disk);
    Date today{static_cast<std::uint16_t>(2024 + rng() % 4),
               static_cast<std::uint16_t>(1 + rng() % 12),
               static_cast<std::uint16_t>(1 + rng() % 28), 0};
    std::vector<std::string> args = {"/E", rng() % 2 ? "10" : "$1F", "notices"};
    auto before = Files(disk);

    OverlayFileSystem view(&disk);
    PreviewRun preview = RunOnView(view, today, args);

    Harness real(false, args);
    RandomBoard(same_board, real.fs);
    real.clock.Set(today);
    ProgramEnd end = RunToEnd([&] { TWRGSTR(*real.state); });

    EXPECT_EQ(Files(disk), before) << "the preview changed the board";
    EXPECT_EQ(preview.console, real.Output());
    EXPECT_EQ(preview.code, end.code == -1 ? 0 : end.code);
    EXPECT_EQ(preview.error, end.message);
    EXPECT_EQ(preview.diagnostic, end.diagnostic);
    std::set<std::string> names;
    for (const auto& n : real.fs.Names()) names.insert(n);
    for (const auto& n : disk.Names()) names.insert(n);
    for (const auto& n : view.Touched()) names.insert(n);
    for (const auto& n : names) {
      EXPECT_EQ(view.Content(n), real.fs.Get(n)) << n;
    }
    stopped += end.code != -1;
    changed += real.fs.GetText("REGISTER.DAT") !=
               std::string(before["REGISTER.DAT"].begin(), before["REGISTER.DAT"].end());
  }
  // The boards must exercise both ends.
  EXPECT_GT(stopped, 20);
  EXPECT_GT(changed, 50);
}

TEST(Preview, ReportsWhatTheRunWouldDo) {
  MemFileSystem disk;
  disk.MakeDir("notices");
  disk.Put("WARNING.JVB", std::string("Renew.\r\n"));
  disk.Put("TWUSERS.DAT", UserBytes({MakeUser("Ann", 50, Stamp(2025, 12, 1)),
                                     MakeUser("Bob", 60, Stamp(2026, 1, 10))}));
  disk.Put("REGISTER.DAT", RegisterBytes({MakeEntry("Bob", 1), MakeEntry("Ann", 1)}));
  auto before = Files(disk);
  OptionResult r =
      RunOption(RunPreview, {"--date", "2026-12-22", "--level", "10", "notices"}, disk);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Files(disk), before);
  for (const char* want :
       {"Checking expiration dates for:\n     Bob\n     Ann\n",
        "Users put back:\n      1  Ann: level 50 -> 10, start 2025-12-01 -> none\n",
        "Register entries dropped:\n  Ann (1 year, level 50)\n",
        "Register entries marked notified:\n  Bob (1 year, level 50)\n",
        "  notices/1.BBS: created\n  notices/2.BBS: created\n", "The run would end normally"}) {
    EXPECT_NE(r.out.find(want), std::string::npos) << want << "\n---\n" << r.out;
  }

  // A run that would stop: the preview says which stop, and exits with 1
  // so that a script can gate on it.
  disk.Put("TWUSERS.JVB", Bytes{});
  r = RunOption(RunPreview, {"--date", "2026-12-22", "notices"}, disk);
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_NE(r.out.find("The run would stop: Runtime error 005 at "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("TWUSERS.JVB exists"), std::string::npos) << r.out;
}

// Beside a crowded notice directory the preview lists it once, as the
// run does, however many notices the run would write there; an existing
// notice keeps its spelling.
TEST(Preview, ListsTheNoticeDirectoryOnce) {
  MemFileSystem disk;
  disk.MakeDir("notices");
  for (int i = 0; i < 200; ++i) disk.Put("notices/other" + std::to_string(i), Bytes{'x'});
  disk.Put("notices/2.bbs", std::string("old notice\r\n"));
  disk.Put("WARNING.JVB", std::string("Renew.\r\n"));
  std::vector<USERS> users;
  std::vector<REGISTRATION> entries;
  for (int i = 1; i <= 20; ++i) {
    const std::string name = "User " + std::to_string(i);
    users.push_back(MakeUser(name, 50, Stamp(2026, 1, 10)));  // each due a notice
    entries.push_back(MakeEntry(name, 1));
  }
  disk.Put("TWUSERS.DAT", UserBytes(users));
  disk.Put("REGISTER.DAT", RegisterBytes(entries));
  int listings = 0;
  disk.before_op = [&](FsOp op, const std::string& path) {
    if (op == FsOp::kList && path == "notices") ++listings;
    return 0;
  };
  const OptionResult r =
      RunOption(RunPreview, {"--date", "2026-12-22", "--level", "10", "notices"}, disk);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(listings, 1);
  EXPECT_NE(r.out.find("  notices/1.BBS: created\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  notices/2.bbs: rewritten\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  notices/20.BBS: created\n"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace tw
