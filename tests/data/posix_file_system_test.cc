#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "data/file_system.h"

namespace tw {
namespace {

class PosixFs : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/twfs.XXXXXX";
    dir_ = mkdtemp(tmpl);
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  static void Write(const std::string& name, const std::string& data) {
    std::ofstream(name, std::ios::binary) << data;
  }
  FileSystem& fs() { return *PosixFileSystem(); }
  std::string dir_;
  std::filesystem::path old_;
};

TEST_F(PosixFs, MapsErrorsToDosNumbers) {
  Write("A.DAT", "a");
  Write("B.DAT", "b");
  Write("RO.DAT", "r");
  ::chmod("RO.DAT", 0444);
  std::filesystem::create_directory("sub");
  std::unique_ptr<File> f;
  EXPECT_EQ(fs().Open("NONE.DAT", OpenMode::kReadWrite, &f), 2);
  EXPECT_EQ(fs().Open("nodir/NONE.DAT", OpenMode::kReadWrite, &f), 3);
  EXPECT_EQ(fs().Create("nodir/NONE.DAT", &f), 3);
  EXPECT_EQ(fs().Open("A.DAT/x", OpenMode::kReadOnly, &f), 3);  // ENOTDIR
  // The read-only attribute holds even for root.
  EXPECT_EQ(fs().Open("RO.DAT", OpenMode::kReadWrite, &f), 5);
  EXPECT_EQ(fs().Create("RO.DAT", &f), 5);
  EXPECT_EQ(fs().Erase("RO.DAT"), 5);
  EXPECT_EQ(fs().Open("RO.DAT", OpenMode::kReadOnly, &f), 0);
  EXPECT_EQ(fs().Create("sub", &f), 5);  // EISDIR
  EXPECT_EQ(fs().Rename("A.DAT", "B.DAT"), 5);
  EXPECT_EQ(fs().Rename("NONE.DAT", "C.DAT"), 2);
  EXPECT_EQ(fs().Erase("NONE.DAT"), 2);
  std::ifstream b("B.DAT");
  std::string content;
  b >> content;
  EXPECT_EQ(content, "b");  // never replaced
}

TEST_F(PosixFs, ShortReadOnlyAtTheEndAndDurableWrites) {
  std::unique_ptr<File> f;
  ASSERT_EQ(fs().Create("X.DAT", &f), 0);
  std::uint8_t data[5] = {1, 2, 3, 4, 5};
  EXPECT_EQ(f->Write(data, 5), 0);
  EXPECT_EQ(f->Sync(), 0);
  EXPECT_EQ(f->Close(), 0);
  EXPECT_EQ(fs().SyncDir(""), 0);
  ASSERT_EQ(fs().Open("X.DAT", OpenMode::kReadWrite, &f), 0);
  std::uint8_t buf[8];
  std::size_t got = 0;
  EXPECT_EQ(f->Read(buf, 8, &got), 0);
  EXPECT_EQ(got, 5u);
  std::uint64_t size = 0;
  EXPECT_EQ(f->Size(&size), 0);
  EXPECT_EQ(size, 5u);
}

TEST_F(PosixFs, ResolvesNamesIgnoringCase) {
  Write("twusers.dat", "x");
  std::filesystem::create_directory("Notices");
  Write("Notices/12.bbs", "old");
  auto resolve = [&](const std::string& path) {
    std::string out;
    EXPECT_EQ(ResolveName(fs(), path, &out), 0) << path;
    return out;
  };
  EXPECT_EQ(resolve("TWUSERS.DAT"), "twusers.dat");
  // Every component, the directories too.
  EXPECT_EQ(resolve("notices/12.BBS"), "Notices/12.bbs");
  EXPECT_EQ(resolve("NOTICES/13.BBS"), "Notices/13.BBS");
  EXPECT_EQ(resolve("REGISTER.DAT"), "REGISTER.DAT");
  EXPECT_EQ(resolve("none/12.BBS"), "none/12.BBS");
  EXPECT_EQ(resolve(dir_ + "/notices/12.BBS"), dir_ + "/Notices/12.bbs");
  Write("TWUSERS.DAT", "y");
  EXPECT_EQ(resolve("TWUSERS.DAT"), "TWUSERS.DAT");  // the exact name wins
}

// While a command keeps the board's names, only names a DOS name can be
// are kept, so the host's other files cost nothing; a name that is no
// DOS name is still found ignoring case, by a listing of its own. A
// directory's DOS listing leaves the others out as it reads.
TEST_F(PosixFs, KeepsOnlyTheNamesADosNameCanBe) {
  Write("twusers.dat", "x");
  const std::string long_name(200, 'f');
  for (int i = 0; i < 50; ++i) Write(long_name + std::to_string(i), "");
  Write("Notices.dir", "");
  std::filesystem::create_directory("My Notices");
  KeepBoardNames keep(fs());
  std::string out;
  ASSERT_EQ(ResolveName(fs(), "TWUSERS.DAT", &out), 0);
  EXPECT_EQ(out, "twusers.dat");
  std::vector<std::string> kept;
  ASSERT_EQ(ListBoard(fs(), &kept), 0);
  EXPECT_EQ(kept, (std::vector<std::string>{"Notices.dir", "twusers.dat"}));
  ASSERT_EQ(ResolveName(fs(), "my notices", &out), 0);
  EXPECT_EQ(out, "My Notices");
  std::vector<std::string> dos;
  ASSERT_EQ(fs().ListDos("", &dos), 0);
  std::sort(dos.begin(), dos.end());
  EXPECT_EQ(dos, kept);
  for (const char* name : {"A", "TWUSERS.DAT", "12345678.BBS", "X."}) EXPECT_TRUE(IsDosName(name));
  for (const char* name : {"", ".BBS", "123456789.BBS", "A.BBSX", "A.B.C", "My Notices"}) {
    EXPECT_FALSE(IsDosName(name)) << name;
  }
}

// A lookup that cannot list the directory does not guess a spelling.
TEST_F(PosixFs, AFailedListingIsAnError) {
  if (::geteuid() == 0) GTEST_SKIP() << "root lists any directory";
  std::filesystem::create_directory("locked");
  ::chmod("locked", 0111);
  std::string out;
  EXPECT_EQ(ResolveName(fs(), "locked/TWUSERS.DAT", &out), 5);
  ::chmod("locked", 0755);
}

// The two questions foresee what a create, rename and erase then get,
// for root (who passes permission bits) and for any other user alike.
TEST_F(PosixFs, ForeseesWhatTheChangesOfNamesMeet) {
  std::filesystem::create_directory("locked");
  Write("locked/OLD.DAT", "old");
  Write("RO.DAT", "r");
  Write("OTHERS.DAT", "o");
  ::chmod("RO.DAT", 0444);
  ::chmod("OTHERS.DAT", 0464);  // not the owner's to write, yet no read-only attribute
  ::chmod("locked", 0555);
  const int locked = fs().CanWriteIn("locked");
  const std::string why = fs().LastReason();
  EXPECT_EQ(locked, ::geteuid() == 0 ? 0 : 5);
  if (locked != 0) {
    EXPECT_EQ(why, "Permission denied");
  }
  std::unique_ptr<File> f;
  EXPECT_EQ(fs().CreateNew("locked/NEW.DAT", &f), locked);
  f.reset();
  EXPECT_EQ(fs().Rename("locked/OLD.DAT", "locked/MOVED.DAT"), locked);
  EXPECT_EQ(fs().Erase(locked ? "locked/OLD.DAT" : "locked/MOVED.DAT"), locked);
  ::chmod("locked", 0755);
  EXPECT_EQ(fs().CanWriteIn(""), 0);
  EXPECT_EQ(fs().CanWriteIn("nodir"), 3);

  EXPECT_EQ(fs().CanRemove("RO.DAT"), 5);
  EXPECT_EQ(fs().LastReason(), "is read-only");
  EXPECT_EQ(fs().Erase("RO.DAT"), 5);
  EXPECT_EQ(fs().CanRemove("OTHERS.DAT"), 0);
  EXPECT_EQ(fs().CanRemove("NONE.DAT"), 0);  // the operation itself says 2
  EXPECT_EQ(fs().Create("OTHERS.DAT", &f), 0);
}

// What stands under a name the program creates goes, never what it
// points to; what it reads must be a regular file, and opening one never
// waits.
TEST_F(PosixFs, CreatesAfreshAndOpensOnlyRegularFiles) {
  Write("target", "keep");
  ::symlink("target", "LINK.DAT");
  ::symlink("nowhere", "DANGLING.DAT");
  ::link("target", "HARD.DAT");
  ::mkfifo("FIFO.DAT", 0644);
  std::unique_ptr<File> f;
  for (const char* name : {"LINK.DAT", "DANGLING.DAT", "HARD.DAT", "FIFO.DAT"}) {
    // A hard link is a regular file, but root reads none: it may be
    // another's file linked into the board.
    const int hard = ::geteuid() == 0 ? 5 : 0;
    EXPECT_EQ(fs().Open(name, OpenMode::kReadOnly, &f), std::string(name) == "HARD.DAT" ? hard : 5)
        << name;
    ASSERT_EQ(fs().Create(name, &f), 0) << name;
    std::uint8_t x = 'x';
    EXPECT_EQ(f->Write(&x, 1), 0);
    f.reset();
    EXPECT_EQ(fs().KindOf(name), FileKind::kRegular) << name;
  }
  std::ifstream t("target");
  std::string content;
  t >> content;
  EXPECT_EQ(content, "keep");
  EXPECT_FALSE(std::filesystem::exists("nowhere"));
  EXPECT_EQ(fs().CreateNew("HARD.DAT", &f), 5);
  EXPECT_EQ(fs().Replace("HARD.DAT", "LINK.DAT"), 0);
  EXPECT_EQ(fs().KindOf("HARD.DAT"), FileKind::kNone);
}

TEST_F(PosixFs, CopiesPermissionsToTheNewFile) {
  Write("OLD", "o");
  ::chmod("OLD", 0640);
  std::unique_ptr<File> old, fresh;
  ASSERT_EQ(fs().Open("OLD", OpenMode::kReadOnly, &old), 0);
  ASSERT_EQ(fs().CreateNew("NEW", &fresh), 0);
  // Whatever stands under the names by now, the descriptors decide: the
  // new file is reached as FRESH, and another file renamed over its name.
  ASSERT_EQ(::link("NEW", "FRESH"), 0);
  ASSERT_EQ(::rename("OLD", "GONE"), 0);
  Write("OTHER", "x");
  ::chmod("OTHER", 0604);
  ASSERT_EQ(::rename("OTHER", "NEW"), 0);
  File::Permissions p;
  ASSERT_EQ(old->GetPermissions(&p), 0);
  EXPECT_EQ(p.mode, 0640u);
  ASSERT_EQ(fresh->SetPermissions(p), 0);
  struct stat st;
  ASSERT_EQ(::stat("FRESH", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  ASSERT_EQ(::stat("NEW", &st), 0);  // the file renamed over the name keeps its own
  EXPECT_EQ(st.st_mode & 0777, 0604u);
}

// What root reads from a board another user owns is the board's own: a
// file of a third user was put there to be read with root's rights.
TEST_F(PosixFs, RootReadsOnlyFilesOfRootOrTheBoardsOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root's reads are guarded";
  Write("HOST.TXT", "h");
  Write("ROOT.TXT", "r");
  Write("THIRD.TXT", "t");
  ASSERT_EQ(::chown(".", 4242, 4242), 0);
  ASSERT_EQ(::chown("HOST.TXT", 4242, 4242), 0);
  ASSERT_EQ(::chown("THIRD.TXT", 4343, 4343), 0);
  std::unique_ptr<File> f;
  EXPECT_EQ(fs().Open("HOST.TXT", OpenMode::kReadOnly, &f), 0);
  EXPECT_EQ(fs().Open("ROOT.TXT", OpenMode::kReadOnly, &f), 0);
  EXPECT_EQ(fs().CheckReadable("THIRD.TXT"), 5);
  EXPECT_EQ(fs().Open("THIRD.TXT", OpenMode::kReadOnly, &f), 5);
  EXPECT_NE(fs().LastReason().find("uid 4343"), std::string::npos) << fs().LastReason();
  // Root's rights are not bounded by the owner's, whoever owns it.
  EXPECT_FALSE(fs().IsBoardOwner());
  ASSERT_EQ(::chown(".", 0, 0), 0);
  EXPECT_FALSE(fs().IsBoardOwner());
}

// The lock file: made 0660 whatever the umask, never through what stands
// under its name, and a holder from another open of it is named by its
// process. A lock file replaced after it was opened is taken anew.
TEST_F(PosixFs, TheLockIsAFileOfItsOwnThatOthersCannotOpen) {
  Write("target", "keep");
  ::symlink("target", "TWRGSTR.LCK");
  const mode_t old_mask = ::umask(077);
  bool held = false;
  EXPECT_EQ(fs().TryLock(LockKind::kExclusive, &held), 0);
  ::umask(old_mask);
  EXPECT_TRUE(held);
  struct stat st;
  ASSERT_EQ(::lstat("TWRGSTR.LCK", &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0660u);
  std::ifstream target("target");
  std::string content;
  target >> content;
  EXPECT_EQ(content, "keep");  // the link went, never its target

  // Another open of the file: the exclusive lock keeps it out.
  int other = ::open("TWRGSTR.LCK", O_RDONLY);
  ASSERT_GE(other, 0);
  EXPECT_NE(::flock(other, LOCK_SH | LOCK_NB), 0);
  fs().Unlock();
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  for (LockKind kind : {LockKind::kShared, LockKind::kExclusive}) {
    held = true;
    EXPECT_EQ(fs().TryLock(kind, &held), 0);
    EXPECT_FALSE(held);
    EXPECT_EQ(fs().LockHolder(), static_cast<long>(::getpid()));
  }
  // The host removes the held file: the next try makes and takes a new one.
  ASSERT_EQ(::unlink("TWRGSTR.LCK"), 0);
  EXPECT_EQ(fs().TryLock(LockKind::kExclusive, &held), 0);
  EXPECT_TRUE(held);
  EXPECT_EQ(fs().LockHolder(), 0);
  fs().Unlock();
  ::close(other);

  // Shared locks go together.
  int reader = ::open("TWRGSTR.LCK", O_RDONLY);
  ASSERT_EQ(::flock(reader, LOCK_SH | LOCK_NB), 0);
  EXPECT_EQ(fs().TryLock(LockKind::kShared, &held), 0);
  EXPECT_TRUE(held);
  fs().Unlock();
  ::close(reader);

  ::unlink("TWRGSTR.LCK");
  std::filesystem::create_directory("TWRGSTR.LCK");
  EXPECT_EQ(fs().TryLock(LockKind::kExclusive, &held), 5);
  EXPECT_EQ(fs().LastReason(), "is a directory");
}

// Whether the lease on the file of inode `ino` is being broken: another
// process's open of it waits for the lease.
bool LeaseBreaking(ino_t ino) {
  std::ifstream locks("/proc/locks");
  const std::string inode = ":" + std::to_string(ino) + " ";
  for (std::string line; std::getline(locks, line);) {
    if (line.find("LEASE") != std::string::npos && line.find("BREAKING") != std::string::npos &&
        line.find(inode) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// A node that opens a new file while it is written waits until it is
// closed, and then reads it whole.
TEST_F(PosixFs, AnotherProcessOpensAFileKeptFromOthersOnlyOnceItIsClosed) {
  std::unique_ptr<File> f;
  ASSERT_EQ(fs().CreateNew("NEW.DAT", &f), 0);
  std::string why;
  ASSERT_TRUE(f->KeepOthersOut(&why)) << why;
  const std::string half(4096, 'h');
  ASSERT_EQ(f->Write(reinterpret_cast<const std::uint8_t*>(half.data()), half.size()), 0);
  struct stat st;
  ASSERT_EQ(::stat("NEW.DAT", &st), 0);
  int sizes[2];
  ASSERT_EQ(::pipe(sizes), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // A node is no child of the writer: the writer's descriptor it would
    // inherit keeps the file, and so the lease, open.
    for (int fd = 3; fd < 1024; ++fd) {
      if (fd != sizes[1]) ::close(fd);
    }
    const int fd = ::open("NEW.DAT", O_RDONLY);  // waits for the lease
    struct stat seen {};
    long size = fd >= 0 && ::fstat(fd, &seen) == 0 ? static_cast<long>(seen.st_size) : -1;
    (void)!::write(sizes[1], &size, sizeof size);
    ::_exit(0);
  }
  ASSERT_GT(pid, 0);
  ::close(sizes[1]);
  // Until the node waits in its open, as the kernel's lock table shows,
  // or has read the file already (a file not kept from it).
  struct pollfd answer {
    sizes[0], POLLIN, 0
  };
  while (!LeaseBreaking(st.st_ino) && ::poll(&answer, 1, 1) == 0) {
  }
  const std::string rest(8192, 'r');
  ASSERT_EQ(f->Write(reinterpret_cast<const std::uint8_t*>(rest.data()), rest.size()), 0);
  ASSERT_EQ(f->Close(), 0);
  long size = 0;
  ASSERT_EQ(::read(sizes[0], &size, sizeof size), static_cast<ssize_t>(sizeof size));
  ::close(sizes[0]);
  ::waitpid(pid, nullptr, 0);
  EXPECT_EQ(size, 4096 + 8192);
}

}  // namespace
}  // namespace tw
