// Forged work files: the intent and the lists are files that whoever
// writes the board directory can change, its checksum no secret. Root's
// --recover and --check on a board owned by another user must never touch
// a path outside the board, never erase a backup on the change log's word
// alone, write an interrupted run's notices only into the directory the
// sysop names, and put no foreign byte on the terminal.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "data/file_system.h"
#include "data/intent.h"
#include "repair/recover.h"
#include "support/disk_board.h"
#include "sysop/check.h"
#include "sysop/log_view.h"
#include "sysop/sysop_fixture.h"
#include "sysop/user_view.h"

namespace tw {
namespace {

namespace fs = std::filesystem;

// The host's account, which owns the board.
constexpr uid_t kHost = 65534;

bool HasControlByte(const std::string& s) {
  for (unsigned char c : s) {
    if ((c < 0x20 && c != '\n') || c == 0x7F) return true;
  }
  return false;
}

// An expiry run of 2026-12-22 at level 10, cut at the start of its user
// rewrite: the old user file is the backup, the new one is still empty.
// Ann ran out; Bob (user 2) is due a notice.
class ForgedWorkFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "the attacks are on root's recovery";
    users_ = UserBytes({MakeUser("Ann", 50, Stamp(2025, 12, 1)),
                        MakeUser("Bob", 60, Stamp(2026, 1, 10)), MakeUser("Cid")});
    DiskBoard::Write("TWUSERS.JVB", users_);
    DiskBoard::Write("TWUSERS.DAT", Bytes{});
    DiskBoard::Write("REGISTER.DAT", RegisterBytes({MakeEntry("Ann", 1), MakeEntry("Bob", 1)}));
    DiskBoard::Write("TWRUNOUT.JVB", RegisterBytes({MakeEntry("Ann", 1)}));
    DiskBoard::Write("TWNOTIFY.JVB", RegisterBytes({MakeEntry("Bob", 1)}));
    DiskBoard::Write("WARNING.JVB", std::string("Renew now.\r\n"));
    fs::create_directory("notices");
    DiskBoard::Write(board_.outside() / "victim", std::string("root's own file\n"));
    intent_.kind = IntentKind::kEvent;
    intent_.level = 10;
    intent_.today = DATETIME{2026, 12, 22};
    intent_.level_argument = "10";
    intent_.notice_dir = "notices";
  }

  // The intent written as the host would forge it, and the board given to
  // the host.
  void Forge(const Intent& intent) {
    DiskBoard::Write("TWINTENT.JVB", IntentText(intent));
    for (const auto& entry : fs::recursive_directory_iterator(".")) {
      ASSERT_EQ(::lchown(entry.path().c_str(), kHost, kHost), 0);
    }
    ASSERT_EQ(::chown(".", kHost, kHost), 0);
  }

  OptionResult Run(int (*run)(const OptionArgs&, const OptionContext&), const OptionArgs& args) {
    return RunOption(run, args, *PosixFileSystem());
  }
  using Snapshot = std::map<std::string, Bytes>;
  // Every file in and beside the board, but the lock file among runs,
  // which the first run makes and which stays.
  Snapshot Everything() const {
    Snapshot all = DiskBoard::Snapshot(board_.root());
    all.erase("board/TWRGSTR.LCK");
    return all;
  }

  // Ann put back to level 10 with no start, the others as they were.
  Bytes UsersAfterRun() const {
    return UserBytes(
        {MakeUser("Ann", 10, 0), MakeUser("Bob", 60, Stamp(2026, 1, 10)), MakeUser("Cid")});
  }

  DiskBoard board_;
  Bytes users_;
  Intent intent_;
};

TEST_F(ForgedWorkFiles, ASpellingThatIsNoBoardFileNameIsRefused) {
  struct Case {
    const char* what;
    std::string value;
  } cases[] = {
      {"a path out of the board", "../outside/victim"},
      {"an absolute path", (board_.outside() / "victim").string()},
      {"the parent", ".."},
      {"empty", ""},
      {"a slash", "TWUSERS.DA/"},
      {"a control byte", "TWUSERS.DAT\x1b]0;owned\x07"},
      {"another board file's name", "REGISTER.DAT"},
  };
  for (const char* field : {"users-file", "register-file"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(field) + ": " + c.what);
      Intent forged = intent_;
      (std::string(field) == "users-file" ? forged.users_file : forged.register_file) = c.value;
      if (std::string(field) == "register-file" && c.value == "REGISTER.DAT") {
        forged.register_file = "TWUSERS.DAT";
      }
      Forge(forged);
      const Snapshot before = Everything();
      OptionResult check = Run(RunCheck, {});
      OptionResult recover = Run(RunRecover, {});
      EXPECT_EQ(recover.code, 1);
      EXPECT_NE(recover.out.find(std::string("its ") + field + " is"), std::string::npos)
          << recover.out;
      EXPECT_NE(recover.out.find("Nothing was changed"), std::string::npos) << recover.out;
      EXPECT_NE(check.out.find("cannot be judged safely"), std::string::npos) << check.out;
      EXPECT_FALSE(HasControlByte(check.out + recover.out)) << recover.out;
      EXPECT_EQ(Everything(), before);
    }
  }
}

// With the change log grown past a forged log-size, the user file's
// rewrite seemed to stand though the new file is empty: the backup must
// be put back and the rewrite made again, not the backup erased.
TEST_F(ForgedWorkFiles, TheLogsWordAloneErasesNoBackup) {
  DiskBoard::Write("TWRGSTR.LOG", std::string("2026-12-22T03:15:02 forged\n"));
  Intent forged = intent_;
  forged.log_size = 0;
  Forge(forged);
  OptionResult r = Run(RunRecover, {"notices"});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(DiskBoard::Read("TWUSERS.DAT"), UsersAfterRun()) << r.out;
  EXPECT_FALSE(fs::exists("TWUSERS.JVB"));
  EXPECT_TRUE(fs::exists("notices/2.BBS"));
}

TEST_F(ForgedWorkFiles, TheNoticesGoOnlyWhereTheSysopSays) {
  const std::string outside = board_.outside().string();
  struct Case {
    const char* what;
    std::string intent_dir;
    OptionArgs args;
    bool written;  // into notices/
  } cases[] = {
      {"no DIR", "notices", {}, false},
      {"the intent's directory", "notices", {"notices"}, true},
      {"the same by the run's name rules", "notices", {"./NOTICES\\"}, true},
      {"another directory", "notices", {outside}, false},
      {"an intent that names a directory outside", outside, {"notices"}, false},
      {"an intent that leads out through ..", "notices/../../outside", {"notices"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DiskBoard b;
    SetUp();
    Intent forged = intent_;
    forged.notice_dir = c.intent_dir;
    Forge(forged);
    const Snapshot outside_before = DiskBoard::Snapshot(board_.outside());
    const Snapshot beside_before = DiskBoard::Snapshot(b.outside());
    OptionResult r = Run(RunRecover, c.args);
    EXPECT_EQ(DiskBoard::Snapshot(board_.outside()), outside_before);
    EXPECT_EQ(DiskBoard::Snapshot(b.outside()), beside_before);
    // Everything else is done: the users are put back, the purge made.
    EXPECT_EQ(DiskBoard::Read("TWUSERS.DAT"), UsersAfterRun());
    EXPECT_FALSE(fs::exists("TWRUNOUT.JVB"));
    EXPECT_EQ(fs::exists("notices/2.BBS"), c.written);
    EXPECT_EQ(r.code, c.written ? 0 : 1) << r.out;
    EXPECT_EQ(fs::exists("TWINTENT.JVB"), !c.written);
    if (!c.written) {
      EXPECT_TRUE(fs::exists("TWNOTIFY.JVB"));
      EXPECT_NE(r.out.find("twrgstr --recover " + ShellQuote(c.intent_dir)), std::string::npos)
          << r.out;
    }
  }
}

// --check's plan names the command to type, with the intent's directory
// quoted for the shell, and shows no byte of it raw.
TEST_F(ForgedWorkFiles, CheckNamesTheCommandWithTheIntentsDirectory) {
  for (const std::string dir : {"my notices", "it's", "esc\x1b[2J"}) {
    SCOPED_TRACE(dir);
    Intent forged = intent_;
    forged.notice_dir = dir;
    forged.run_summary = "run \x1b]0;owned\x07";
    Forge(forged);
    OptionResult check = Run(RunCheck, {});
    EXPECT_EQ(check.code, 1);
    EXPECT_NE(check.out.find("twrgstr --recover " + ShellQuote(dir)), std::string::npos)
        << check.out;
    EXPECT_FALSE(HasControlByte(check.out)) << check.out;
  }
  EXPECT_EQ(ShellQuote("esc\x1b[2J"), "$'esc\\x1b[2J'");
}

// A change log that is a hard link to a file of root's is not read into
// what root's options print.
TEST_F(ForgedWorkFiles, RootShowsNoLinkedChangeLog) {
  DiskBoard::Write("TWUSERS.DAT", users_);
  fs::remove("TWUSERS.JVB");
  fs::remove("TWINTENT.JVB");
  DiskBoard::Write(board_.outside() / "secret",
                   std::string("2026-12-22T03:15:02 kill user 1 \"root's secret\" level 1 -> 0\n"));
  fs::create_hard_link(board_.outside() / "secret", "TWRGSTR.LOG");
  Forge(intent_);
  fs::remove("TWINTENT.JVB");
  for (const OptionArgs& args : {OptionArgs{"1"}, OptionArgs{"1", "--json"}}) {
    OptionResult user = Run(RunUserView, args);
    EXPECT_EQ(user.out.find("secret"), std::string::npos) << user.out;
    EXPECT_NE(user.out.find("has other names"), std::string::npos) << user.out;
  }
  OptionResult log = Run(RunLogView, {});
  EXPECT_EQ(log.code, 2);
  EXPECT_EQ(log.out.find("secret"), std::string::npos);
  EXPECT_NE(log.err.find("has other names"), std::string::npos) << log.err;
}

}  // namespace
}  // namespace tw
