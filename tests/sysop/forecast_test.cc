// The forecast knows the rights of the user who asks: on a real board, a
// directory or file that user may not write makes the forecast stop where
// the real run, started as that user, then stops, with the same number,
// place and diagnostic, and a name the run may remove and make afresh
// stops neither.
#include "sysop/forecast.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>

#include "data/overlay_file_system.h"
#include "data/runtime_error.h"
#include "entry/twrgstr.h"
#include "frame/startup.h"
#include "support/disk_board.h"

namespace tw {
namespace {

namespace fs = std::filesystem;

// Root passes every permission bit; the runs then go as this user.
constexpr uid_t kNobody = 65534;

struct Output {
  int code = -1;
  std::string out;
  std::string err;
};

// The built program, where the unprivileged user of the runs can start
// it: the build tree may lie below a directory only its owner can enter
// (a checkout in a mktemp directory), so a copy goes into a directory of
// its own that everyone may search.
const std::string& Binary() {
  struct Copy {
    fs::path dir;
    std::string path;
    Copy() {
      char tmpl[] = "/tmp/twrgstr-forecast.XXXXXX";
      dir = ::mkdtemp(tmpl) ? fs::path(tmpl) : fs::path();
      if (dir.empty()) {
        path = TW_BINARY;
        return;
      }
      fs::permissions(dir, fs::perms(0755));
      path = (dir / "twrgstr").string();
      fs::copy_file(TW_BINARY, path);
      fs::permissions(path, fs::perms(0755));
    }
    ~Copy() {
      std::error_code ignored;
      if (!dir.empty()) fs::remove_all(dir, ignored);
    }
  };
  static const Copy copy;
  return copy.path;
}

// The built program in the current directory as `prefix` starts it, on
// 22 December 2026; standard error goes to a file outside the board.
Output RunBinary(const std::string& prefix, const std::string& args, const fs::path& err_file) {
  // A sanitizer build would refuse faketime's preloaded library.
  std::string cmd = prefix +
                    " env ASAN_OPTIONS=verify_asan_link_order=0 faketime '2026-12-22 12:00:00' '" +
                    Binary() + "' " + args + " </dev/null 2>'" + err_file.string() + "'";
  Output r;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return r;
  char buf[512];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int status = ::pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  Bytes err = DiskBoard::Read(err_file);
  r.err.assign(err.begin(), err.end());
  return r;
}

bool Succeeds(const std::string& cmd) {
  return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0;
}

// The effective user taken for the in-process forecast, given back after.
class AsUser {
 public:
  explicit AsUser(bool drop) : drop_(drop) {
    if (drop_) {
      EXPECT_EQ(::setegid(kNobody), 0);
      EXPECT_EQ(::seteuid(kNobody), 0);
    }
  }
  ~AsUser() {
    if (drop_) {
      EXPECT_EQ(::seteuid(0), 0);
      EXPECT_EQ(::setegid(0), 0);
    }
  }

 private:
  bool drop_;
};

struct Case {
  const char* what;
  const char* path;    // the name whose rights are taken away, in the board
  mode_t mode;         // its mode then
  bool plant;          // the file is made first
  int code;            // how the run ends
  const char* reason;  // its diagnostic, "" for a normal end
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class ForecastOnDisk : public ::testing::TestWithParam<Case> {};

TEST_P(ForecastOnDisk, StopsWhereTheRunAsThatUserStops) {
  const Case& c = GetParam();
  if (!Succeeds("command -v faketime")) GTEST_SKIP() << "faketime is not installed";
  const bool root = ::geteuid() == 0;
  const std::string prefix = root ? "setpriv --reuid=" + std::to_string(kNobody) +
                                        " --regid=" + std::to_string(kNobody) + " --clear-groups"
                                  : "";
  if (root && !Succeeds(prefix + " true")) {
    GTEST_SKIP() << "run as root, and setpriv cannot start a program as an unprivileged user";
  }

  DiskBoard b;
  // On 22 December 2026 Ann's time is up and Bob's ends within a month:
  // both were due a notice, Ann's notices/1.BBS first, then Bob's 2.BBS.
  DiskBoard::Write("TWUSERS.DAT", UserBytes({MakeUser("Ann", 50, Stamp(2025, 12, 1)),
                                             MakeUser("Bob", 60, Stamp(2026, 1, 10))}));
  DiskBoard::Write("REGISTER.DAT", RegisterBytes({MakeEntry("Ann", 1), MakeEntry("Bob", 1)}));
  DiskBoard::Write("WARNING.JVB", std::string("Renew.\r\n"));
  fs::create_directory("notices");
  if (c.plant) DiskBoard::Write(c.path, std::string("an older notice"));
  if (root) {
    ASSERT_EQ(::chmod(b.root().c_str(), 0755), 0);
    for (const auto& e : fs::recursive_directory_iterator(".")) {
      ASSERT_EQ(::lchown(e.path().c_str(), kNobody, kNobody), 0) << e.path();
    }
    ASSERT_EQ(::chown(".", kNobody, kNobody), 0);
  }
  ASSERT_EQ(::chmod(c.path, c.mode), 0) << c.path;
  const auto board = DiskBoard::Snapshot(".");

  Forecast forecast;
  {
    AsUser as(root);
    forecast = ForecastRun(*PosixFileSystem(), "10", "notices", Date{2026, 12, 22, 2});
  }
  Output preview = RunBinary(prefix, "--preview --date 2026-12-22 --level 10 notices",
                             b.outside() / "preview.err");
  // The preview exits with 1 when the run it shows would stop.
  ASSERT_EQ(preview.code, c.code == 0 ? 0 : 1) << preview.err;
  EXPECT_EQ(DiskBoard::Snapshot("."), board) << "the forecast changed the board";

  Output run = RunBinary(prefix, "/E 10 notices", b.outside() / "run.err");
  (void)::chmod(c.path, 0755);  // the scratch board can go again

  EXPECT_EQ(run.code, c.code) << run.out << run.err;
  EXPECT_EQ(forecast.code, run.code);
  if (c.code == 0) {
    EXPECT_FALSE(forecast.Stops());
    EXPECT_EQ(forecast.error, "");
    EXPECT_NE(preview.out.find("\nThe run would end normally (exit code 0).\n"), std::string::npos)
        << preview.out;
    return;
  }
  // The run's last line on standard output is its runtime error.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      run.out, m, std::regex("(Runtime error \\d{3} at ([0-9A-F]{4}:[0-9A-F]{4})\\.)\n$")))
      << run.out;
  EXPECT_TRUE(forecast.Stops());
  EXPECT_EQ(forecast.error, m[1].str());
  EXPECT_EQ(forecast.place, m[2].str());
  // The board's owner and group as the system names them.
  std::string reason = c.reason;
  const struct passwd* owner = ::getpwuid(root ? kNobody : ::geteuid());
  const struct group* group = ::getgrgid(root ? kNobody : ::getegid());
  ASSERT_TRUE(owner && group);
  for (const auto& [word, name] : {std::pair{"OWNER", owner->pw_name}, {"GROUP", group->gr_name}}) {
    for (std::size_t at; (at = reason.find(word)) != std::string::npos;) {
      reason.replace(at, std::strlen(word), name);
    }
  }
  EXPECT_EQ(run.err, "twrgstr: " + reason + "\n");
  EXPECT_EQ(forecast.diagnostic, reason);
  const std::string stop = "\nThe run would stop: " + m[1].str() + " (exit code " +
                           std::to_string(c.code) + ")\n  twrgstr: " + reason + "\n";
  EXPECT_NE(preview.out.find(stop), std::string::npos) << stop << "---\n" << preview.out;
}

// 0464: the owner may read only, yet the file has a write bit, so it does
// not bear the read-only attribute.
INSTANTIATE_TEST_SUITE_P(
    Rights, ForecastOnDisk,
    ::testing::Values(
        Case{"board directory", ".", 0555, false, 5,
             "cannot create USERBACK.NEW: Permission denied; the board directory belongs to "
             "OWNER (group GROUP), mode 0555: only root may make files in it"},
        Case{"notice directory", "notices", 0555, false, 5,
             "cannot create notices/1.BBS: Permission denied; the directory notices belongs to "
             "OWNER (group GROUP), mode 0555: only root may make files in it"},
        Case{"user file", "TWUSERS.DAT", 0464, false, 5,
             "cannot open TWUSERS.DAT for writing: Permission denied; TWUSERS.DAT belongs to "
             "OWNER (group GROUP), mode 0464: the group GROUP may write it, not "
             "its owner"},
        Case{"register", "REGISTER.DAT", 0464, false, 5,
             "cannot open REGISTER.DAT for writing: Permission denied; REGISTER.DAT belongs to "
             "OWNER (group GROUP), mode 0464: the group GROUP may write it, not "
             "its owner"},
        Case{"read-only notice file", "notices/2.BBS", 0444, true, 5,
             "cannot create notices/2.BBS: is read-only"},
        // Made afresh in a directory the user may write: no stop.
        Case{"notice file the user may not write", "notices/2.BBS", 0464, true, 0, ""}),
    [](const ::testing::TestParamInfo<Case>& info) {
      std::string name;
      for (const char* p = info.param.what; *p; ++p) {
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
      }
      return name;
    });

// A notice directory that is a link to one serves the run, and so the
// forecast.
TEST(Forecast, ANoticeDirectoryBehindALinkServes) {
  DiskBoard b;
  DiskBoard::Write("TWUSERS.DAT", UserBytes({MakeUser("Bob", 60, Stamp(2026, 1, 10))}));
  DiskBoard::Write("REGISTER.DAT", RegisterBytes({MakeEntry("Bob", 1)}));
  DiskBoard::Write("WARNING.JVB", std::string("Renew.\r\n"));
  fs::create_directory(b.outside() / "notices");
  fs::create_directory_symlink(b.outside() / "notices", "notices");
  Forecast forecast = ForecastRun(*PosixFileSystem(), "10", "notices", Date{2026, 12, 22, 2});
  EXPECT_FALSE(forecast.Stops()) << forecast.error << " " << forecast.diagnostic;
  EXPECT_FALSE(fs::exists(b.outside() / "notices" / "1.BBS"));
  ProgramEnd end = b.Run({"/E", "10", "notices"});
  EXPECT_EQ(end.code, -1) << end.message << end.diagnostic;
  EXPECT_TRUE(fs::exists(b.outside() / "notices" / "1.BBS"));
}

// On an in-memory board: the forecast names the stop of the real run and
// leaves no diagnostic behind for the caller's own end.
TEST(Forecast, TellsTheStopOfTheRunOnAMemoryBoard) {
  auto board = [](MemFileSystem& fs) {
    fs.MakeDir("notices");
    fs.Put("TWUSERS.DAT", UserBytes({MakeUser("Ann", 50, Stamp(2026, 1, 10))}));
    fs.Put("REGISTER.DAT", RegisterBytes({MakeEntry("Ann", 1)}));
    fs.Put("WARNING.JVB", std::string("Renew.\r\n"));
  };
  const Date today{2026, 12, 22, 2};
  for (const char* dir : {"", "notices"}) {
    SCOPED_TRACE(std::string("not writable: '") + dir + "'");
    MemFileSystem disk;
    board(disk);
    disk.SetDirWritable(dir, false);
    Forecast forecast = ForecastRun(disk, "10", "notices", today);
    EXPECT_EQ(LastDiagnostic(), "");

    Harness real(false, {"/E", "10", "notices"});
    board(real.fs);
    real.fs.SetDirWritable(dir, false);
    real.clock.Set(today);
    ProgramEnd end = RunToEnd([&] { TWRGSTR(*real.state); });
    ASSERT_EQ(end.code, 5);
    EXPECT_EQ(forecast.code, 5);
    EXPECT_TRUE(forecast.Stops());
    EXPECT_EQ(forecast.error, end.message);
    EXPECT_EQ("Runtime error 005 at " + forecast.place + ".", end.message);
    EXPECT_EQ(forecast.diagnostic, end.diagnostic);
  }
  MemFileSystem disk;
  board(disk);
  Forecast normal = ForecastRun(disk, "10", "notices", today);
  EXPECT_FALSE(normal.Stops());
  EXPECT_EQ(normal.place, "");
  EXPECT_EQ(normal.diagnostic, "");
}

// The view asks underneath once per file and keeps to the answer: a file
// first read is no more writable for it later, and names in a directory
// the user may not write stay as they are.
TEST(Forecast, TheViewKeepsToTheRightsUnderneath) {
  MemFileSystem disk;
  disk.MakeDir("locked");
  disk.Put("RO.DAT", std::string("r"));
  disk.SetReadOnly("RO.DAT", true);
  disk.Put("locked/A.DAT", std::string("a"));
  disk.SetDirWritable("locked", false);
  OverlayFileSystem view(&disk);
  std::unique_ptr<File> f;
  EXPECT_EQ(view.Open("RO.DAT", OpenMode::kReadOnly, &f), 0);
  EXPECT_EQ(view.Open("RO.DAT", OpenMode::kReadWrite, &f), 5);
  EXPECT_EQ(view.Open("RO.DAT", OpenMode::kAppend, &f), 5);
  EXPECT_EQ(view.CanRemove("RO.DAT"), 5);
  EXPECT_EQ(view.Erase("RO.DAT"), 5);
  EXPECT_EQ(view.Create("RO.DAT", &f), 5);
  EXPECT_EQ(view.Rename("RO.DAT", "MOVED.DAT"), 0);  // a rename asks the directory only

  EXPECT_EQ(view.CanWriteIn("locked"), 5);
  EXPECT_EQ(view.CanWriteIn("nodir"), 3);
  EXPECT_EQ(view.Create("locked/NEW.DAT", &f), 5);
  EXPECT_EQ(view.CreateNew("locked/NEW.DAT", &f), 5);
  EXPECT_EQ(view.Erase("locked/A.DAT"), 5);
  EXPECT_EQ(view.Rename("locked/A.DAT", "A.DAT"), 5);
  EXPECT_EQ(view.Replace("MOVED.DAT", "locked/A.DAT"), 5);
  EXPECT_EQ(view.Open("locked/A.DAT", OpenMode::kReadWrite, &f), 0);  // its own rights
  EXPECT_TRUE(view.Exists("locked/A.DAT"));
  EXPECT_FALSE(view.Exists("locked/NEW.DAT"));
  EXPECT_EQ(disk.Names(), (std::vector<std::string>{"RO.DAT", "locked/A.DAT"}));
}

}  // namespace
}  // namespace tw
