// Names planted in a board that others can write: a link, a dangling
// link, a hard link, a FIFO or a directory where the program creates,
// truncates or reads a file. Whatever stands there, nothing outside the
// board is read into it or changed, no run blocks, and no record is lost.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <functional>

#include "support/disk_board.h"

namespace tw {
namespace {

namespace fs = std::filesystem;

enum class Plant { kLink, kDangling, kHardLink, kFifo, kDirectory };
const char* PlantName(Plant p) {
  static const char* kNames[] = {"link", "dangling link", "hard link", "FIFO", "directory"};
  return kNames[static_cast<int>(p)];
}

// What the program does with the name.
enum class Role {
  kCreated,  // made afresh: what stood there goes, never its target
  kRead,     // opened for reading: only a regular file of its own
  kRecord,   // read and rewritten: as kRead, and as root with no other name
  kBackup,   // a backup name: anything there stops the change before it
  kLog,      // appended to: only a regular file with no other name
};

struct Target {
  const char* name;
  Role role;
  // A stop comes before the first change. Not so for a directory in place
  // of a notice: the notice pass meets it after the expirations.
  bool found_first = true;
};

// John Smith ran out on the 1st and is due a notice; Ann Lee is due one.
void MakeBoard() {
  DiskBoard::Write("TWUSERS.DAT", UserBytes({MakeUser("John Smith", 50, Stamp(2025, 12, 1)),
                                             MakeUser("Ann Lee", 50, Stamp(2026, 1, 15))}));
  DiskBoard::Write("REGISTER.DAT",
                   RegisterBytes({MakeEntry("John Smith", 1), MakeEntry("Ann Lee", 1)}));
  DiskBoard::Write("WARNING.JVB", std::string("Renew now.\r\n"));
  fs::create_directory("notices");
}

void PlantAt(const DiskBoard& b, const std::string& name, Plant p) {
  const fs::path secret = b.outside() / "secret";
  switch (p) {
    case Plant::kLink:
      fs::remove(name);
      fs::create_symlink(secret, name);
      break;
    case Plant::kDangling:
      fs::remove(name);
      fs::create_symlink(b.outside() / "nothing", name);
      break;
    case Plant::kHardLink:
      fs::remove(name);
      fs::create_hard_link(secret, name);
      break;
    case Plant::kFifo:
      fs::remove(name);
      ASSERT_EQ(::mkfifo(name.c_str(), 0666), 0);
      break;
    case Plant::kDirectory:
      fs::remove(name);
      fs::create_directory(name);
      break;
  }
}

// Exit code 5 wherever the program cannot go on safely; 0 where the name
// is simply made anew, or is a hard link, which is a regular file like any
// but for root, who would read (into notices the host can read) and
// rewrite another's file through it.
int ExpectedCode(Role role, Plant p) {
  if (p == Plant::kDirectory || role == Role::kBackup || role == Role::kLog) return 5;
  if (role == Role::kCreated) return 0;
  if (p == Plant::kHardLink) return ::geteuid() == 0 ? 5 : 0;
  return p == Plant::kHardLink ? 0 : 5;
}

void RunPlanted(const std::vector<std::string>& args, const std::string& keys,
                const std::vector<Target>& targets) {
  for (const Target& t : targets) {
    for (Plant p :
         {Plant::kLink, Plant::kDangling, Plant::kHardLink, Plant::kFifo, Plant::kDirectory}) {
      SCOPED_TRACE(std::string(t.name) + " as a " + PlantName(p));
      DiskBoard b;
      MakeBoard();
      // A hard link to a file of the board's own bytes reads as that file
      // (the kernel lets no one link a file they could not read).
      DiskBoard::Write(b.outside() / "secret",
                       fs::exists(t.name) ? DiskBoard::Read(t.name) : Bytes{'r', 'o', 'o', 't'});
      const Bytes users = DiskBoard::Read("TWUSERS.DAT");
      const Bytes reg = DiskBoard::Read("REGISTER.DAT");
      PlantAt(b, t.name, p);
      const auto outside = DiskBoard::Snapshot(b.outside());
      // A run that blocks fails the test instead of hanging it; the bound
      // is far past any run here, on any machine.
      ::alarm(120);
      ProgramEnd end = b.Run(args, keys);
      ::alarm(0);
      EXPECT_EQ(end.code == -1 ? 0 : end.code, ExpectedCode(t.role, p))
          << end.message << " " << end.diagnostic;
      EXPECT_EQ(DiskBoard::Snapshot(b.outside()), outside);
      if (end.code > 0) {
        EXPECT_NE(end.diagnostic.find(fs::path(t.name).filename().string()), std::string::npos)
            << end.diagnostic;
        for (const auto& [name, bytes] : {std::pair{"TWUSERS.DAT", users}, {"REGISTER.DAT", reg}}) {
          if (t.found_first && t.name != std::string(name)) {
            EXPECT_EQ(DiskBoard::Read(name), bytes) << name;
          }
        }
      }
      if (t.name == std::string("TWUSERS.DAT")) continue;
      // Every user record is still there, under the live or the backup name.
      const bool live_ok = fs::is_regular_file(fs::symlink_status("TWUSERS.DAT")) &&
                           fs::file_size("TWUSERS.DAT") == users.size();
      EXPECT_TRUE(live_ok || DiskBoard::Read("TWUSERS.JVB") == users);
    }
  }
}

TEST(PlantedNames, EventRun) {
  RunPlanted({"/E", "10", "notices"}, "",
             {{"USERBACK.JVB", Role::kCreated},
              {"USERBACK.NEW", Role::kCreated},
              {"TWNOTIFY.JVB", Role::kCreated},
              {"notices/1.BBS", Role::kCreated, false},
              {"notices/2.bbs", Role::kCreated, false},
              // Not empty: it may be a console's backup of the register.
              {"TWRUNOUT.JVB", Role::kBackup},
              {"TWUSERS.DAT", Role::kRecord},
              {"REGISTER.DAT", Role::kRecord},
              {"WARNING.JVB", Role::kRead},
              {"TWUSERS.JVB", Role::kBackup},
              {"REGISTER.JVB", Role::kBackup},
              {"TWRGSTR.LOG", Role::kLog, false}});
}

TEST(PlantedNames, ConsoleSubscribe) {
  RunPlanted({}, "S60\r1\rXY",
             {{"USERBACK.JVB", Role::kCreated},
              {"USERBACK.NEW", Role::kCreated},
              {"TWUSERS.DAT", Role::kRecord},
              {"REGISTER.DAT", Role::kRecord},
              {"TWUSERS.JVB", Role::kBackup},
              {"TWRUNOUT.JVB", Role::kBackup},
              // Appended to once the change is on disk; a hard link is met
              // only then.
              {"TWRGSTR.LOG", Role::kLog, false}});
}

// A live file with a case twin beside it: each keeps its own spelling and
// bytes, and the change goes to the exact name.
TEST(PlantedNames, CaseTwinsKeepTheirOwnFiles) {
  DiskBoard b;
  MakeBoard();
  const Bytes twin = UserBytes({MakeUser("Someone Else")});
  DiskBoard::Write("twusers.dat", twin);
  DiskBoard::Write("register.dat", std::string());
  ProgramEnd end = b.Run({"/E", "10", "notices"});
  EXPECT_EQ(end.code, -1) << end.message << end.diagnostic;
  EXPECT_EQ(DiskBoard::Read("twusers.dat"), twin);
  EXPECT_EQ(DiskBoard::Read("register.dat"), Bytes{});
  auto users = DecodeUsers(DiskBoard::Read("TWUSERS.DAT"));
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[0].SECURITYLEVEL, 10);  // John Smith put back
  EXPECT_EQ(DecodeRegister(DiskBoard::Read("REGISTER.DAT")).size(), 1u);
}

// As root, what the program creates belongs to the owner of its
// directory, and a re-created record file to the owner of the old one.
TEST(PlantedNames, CreatedFilesBelongToTheBoardsOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  DiskBoard b;
  MakeBoard();
  ASSERT_EQ(::chown(".", 4321, 4322), 0);
  ASSERT_EQ(::chown("notices", 4323, 4324), 0);
  ASSERT_EQ(::chown("TWUSERS.DAT", 4325, 4326), 0);
  ::chmod("TWUSERS.DAT", 0660);
  ProgramEnd end = b.Run({"/E", "10", "notices"});
  EXPECT_EQ(end.code, -1) << end.message << end.diagnostic;
  auto owner = [](const char* name) {
    struct stat st {};
    EXPECT_EQ(::lstat(name, &st), 0) << name;
    return std::make_pair(st.st_uid, st.st_gid);
  };
  EXPECT_EQ(owner("USERBACK.JVB"), std::make_pair(4321u, 4322u));
  EXPECT_EQ(owner("notices/1.BBS"), std::make_pair(4323u, 4324u));
  EXPECT_EQ(owner("TWUSERS.DAT"), std::make_pair(4325u, 4326u));
  struct stat st {};
  ::stat("TWUSERS.DAT", &st);
  EXPECT_EQ(st.st_mode & 0777, 0660u);
}

// A register kept from other users stays so: each record file the run
// re-creates takes the mode of the old one, whoever runs it.
TEST(PlantedNames, RecordFilesKeepTheirMode) {
  for (const auto& [args, keys] :
       {std::pair{std::vector<std::string>{"/E", "10", "notices"}, std::string()},
        std::pair{std::vector<std::string>{}, std::string("S60\r1\rXY")}}) {
    SCOPED_TRACE(args.empty() ? "console subscribe" : "event run");
    DiskBoard b;
    MakeBoard();
    const Bytes reg = DiskBoard::Read("REGISTER.DAT");
    ::chmod("TWUSERS.DAT", 0600);
    ::chmod("REGISTER.DAT", 0600);
    ProgramEnd end = b.Run(args, keys);
    EXPECT_LE(end.code, 0) << end.message << end.diagnostic;  // ended normally
    EXPECT_NE(DiskBoard::Read("REGISTER.DAT"), reg);          // re-created
    for (const char* name : {"TWUSERS.DAT", "REGISTER.DAT"}) {
      struct stat st {};
      ASSERT_EQ(::lstat(name, &st), 0) << name;
      EXPECT_EQ(st.st_mode & 07777, 0600u) << name;
    }
  }
}

// The notice directory, or a component of its path, planted as a link or
// a directory of someone else's. As root, a link is followed only when
// root made it (the sysop's own, to another disk say) and leads to a
// directory of root's or the board's owner; the host's link, or a link
// into another user's directory, stops the run with 5 before any change.
TEST(PlantedNames, NoticeDirectoryPaths) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to plant links of another user's";
  constexpr uid_t kHost = 65534;  // nobody: an ordinary user not running the program
  struct Case {
    const char* name;
    const char* arg;  // the notice directory given to /E
    // Plants in the board, with `away` a directory outside it.
    std::function<void(const fs::path& away)> plant;
    int code;
    const char* reached;  // where the notices go, from the test's root; "" for none
    const char* named;    // what the diagnostic names
  };
  auto link = [](const fs::path& to, const fs::path& name, uid_t owner) {
    fs::create_symlink(to, name);
    ASSERT_EQ(::lchown(name.c_str(), owner, owner), 0);
  };
  const std::vector<Case> cases = {
      {"the host's link as the directory", "notices",
       [&](const fs::path& away) {
         fs::remove_all("notices");
         link(away, "notices", kHost);
       },
       5, "", "notices"},
      {"the host's link as a component", "deep/notices",
       [&](const fs::path& away) {
         fs::create_directory(away / "notices");
         link(away, "deep", kHost);
       },
       5, "", "deep"},
      {"the host's link inside the sysop's", "deep/notices",
       [&](const fs::path& away) {
         fs::create_directory(away / "deep");
         link(away / "deep", "deep", 0);
         link(away, away / "deep" / "notices", kHost);
       },
       5, "", "notices"},
      {"the sysop's own link as the directory", "notices",
       [&](const fs::path& away) {
         fs::remove_all("notices");
         link(away, "notices", 0);
       },
       0, "outside/away", ""},
      {"the sysop's own relative link as a component", "deep/notices",
       [&](const fs::path& away) {
         fs::create_directory(away / "notices");
         link(fs::relative(away, fs::current_path()), "deep", 0);
       },
       0, "outside/away/notices", ""},
      {"the sysop's link into another user's directory", "notices",
       [&](const fs::path& away) {
         fs::remove_all("notices");
         ASSERT_EQ(::chown(away.c_str(), kHost, kHost), 0);
         link(away, "notices", 0);
       },
       5, "", "notices"},
      {"a directory of another user's, in the board", "notices",
       [&](const fs::path&) { ASSERT_EQ(::chown("notices", kHost, kHost), 0); }, 0, "board/notices",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiskBoard b;
    MakeBoard();
    const fs::path away = b.outside() / "away";
    fs::create_directories(away);
    // A notice of the host's writing already there: the run would replace it.
    DiskBoard::Write(away / "2.bbs", std::string("keep"));
    c.plant(away);
    const Bytes users = DiskBoard::Read("TWUSERS.DAT");
    const Bytes reg = DiskBoard::Read("REGISTER.DAT");
    const auto outside = DiskBoard::Snapshot(b.outside());
    ProgramEnd end = b.Run({"/E", "10", c.arg});
    EXPECT_EQ(end.code == -1 ? 0 : end.code, c.code) << end.message << " " << end.diagnostic;
    if (c.code != 0) {
      EXPECT_EQ(DiskBoard::Snapshot(b.outside()), outside);
      EXPECT_EQ(DiskBoard::Read("TWUSERS.DAT"), users);
      EXPECT_EQ(DiskBoard::Read("REGISTER.DAT"), reg);
      EXPECT_NE(end.diagnostic.find(c.named), std::string::npos) << end.diagnostic;
      EXPECT_FALSE(fs::exists(b.root() / "board" / "TWRUNOUT.JVB"));
      continue;
    }
    const fs::path reached = b.root() / c.reached;
    const Bytes text{'R', 'e', 'n', 'e', 'w', ' ', 'n', 'o', 'w', '.', '\r', '\n'};
    EXPECT_EQ(DiskBoard::Read(reached / "1.BBS"), text);
    // An existing notice keeps its spelling.
    EXPECT_EQ(DiskBoard::Read(reached / (fs::exists(reached / "2.bbs") ? "2.bbs" : "2.BBS")), text);
    EXPECT_FALSE(fs::exists(reached / "2.bbs") && fs::exists(reached / "2.BBS"));
  }
}

}  // namespace
}  // namespace tw
