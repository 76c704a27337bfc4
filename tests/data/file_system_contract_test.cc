// What file_system.h promises, checked on every file system the program
// runs on: the host's, the in-memory one every fault and crash sweep
// stands on, and the preview's overlay over either. A sweep on a test
// double that drifted from the host proves nothing about the host.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "data/file_system.h"
#include "data/overlay_file_system.h"
#include "support/mem_file_system.h"

namespace tw {
namespace {

// A NameSource over names held, as a caller with few of them would give.
class HeldNames final : public NameSource {
 public:
  explicit HeldNames(std::vector<std::string> names) : names_(std::move(names)) {}
  // Hands the names on in the order held, which the batch test at the end relies on.
  void ForEach(const std::function<void(const std::string&)>& each) const override {
    for (const std::string& n : names_) each(n);
  }

 private:
  std::vector<std::string> names_;
};

// One file system under test, with what stood on the disk before: the
// overlay's files are set up underneath it, as a board it previews.
class Rig {
 public:
  virtual ~Rig() = default;
  virtual FileSystem& fs() = 0;
  virtual void Put(const std::string& path, const std::string& data) = 0;
  virtual void MakeDir(const std::string& dir) = 0;
  virtual void SetReadOnly(const std::string& path) = 0;
  // Another process opens the file and keeps it open while the rig lives,
  // as a node of the board holds the user file. The number the file
  // system should name it by, or 0 where its changes reach no process.
  virtual long Hold(const std::string& path) = 0;
};

// A fresh temporary directory, made the current one: "" is the board.
class PosixRig final : public Rig {
 public:
  PosixRig() {
    char tmpl[] = "/tmp/twcontract.XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  ~PosixRig() override {
    for (const Holder& h : holders_) {
      ::close(h.go);  // the holder's read ends: it closes the file and goes
      ::waitpid(h.pid, nullptr, 0);
    }
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  FileSystem& fs() override { return *PosixFileSystem(); }
  void Put(const std::string& path, const std::string& data) override {
    std::ofstream(path, std::ios::binary) << data;
  }
  void MakeDir(const std::string& dir) override { std::filesystem::create_directory(dir); }
  void SetReadOnly(const std::string& path) override { ::chmod(path.c_str(), 0444); }
  // A child that opens the file, says so on a pipe and waits on another.
  long Hold(const std::string& path) override {
    int ready[2], go[2];
    if (::pipe(ready) != 0 || ::pipe(go) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(ready[0]);
      ::close(go[1]);
      const int fd = ::open(path.c_str(), O_RDWR);
      char c = fd >= 0 ? 'y' : 'n';
      (void)!::write(ready[1], &c, 1);
      (void)!::read(go[0], &c, 1);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(go[0]);
    char c = 'n';
    const bool opened = pid > 0 && ::read(ready[0], &c, 1) == 1 && c == 'y';
    ::close(ready[0]);
    holders_.push_back({pid, go[1]});
    return opened ? pid : -1;
  }

 private:
  struct Holder {
    pid_t pid;
    int go;
  };
  std::vector<Holder> holders_;
  std::string dir_;
  std::filesystem::path old_;
};

class MemRig final : public Rig {
 public:
  FileSystem& fs() override { return mem_; }
  void Put(const std::string& path, const std::string& data) override { mem_.Put(path, data); }
  void MakeDir(const std::string& dir) override { mem_.MakeDir(dir); }
  void SetReadOnly(const std::string& path) override { mem_.SetReadOnly(path, true); }
  long Hold(const std::string& path) override {
    mem_.holders[path].push_back({4242, "node"});
    return 4242;
  }

 private:
  MemFileSystem mem_;
};

class OverlayRig final : public Rig {
 public:
  explicit OverlayRig(std::unique_ptr<Rig> base) : base_(std::move(base)), view_(&base_->fs()) {}
  FileSystem& fs() override { return view_; }
  void Put(const std::string& path, const std::string& data) override { base_->Put(path, data); }
  void MakeDir(const std::string& dir) override { base_->MakeDir(dir); }
  void SetReadOnly(const std::string& path) override { base_->SetReadOnly(path); }
  // Held underneath, where the view changes nothing.
  long Hold(const std::string& path) override {
    base_->Hold(path);
    return 0;
  }

 private:
  std::unique_ptr<Rig> base_;
  OverlayFileSystem view_;
};

// The name becomes the suffix of the generated test names, so it has to be unique and made of
// letters and digits.
struct Impl {
  const char* name;
  std::function<std::unique_ptr<Rig>()> make;
};

// The overlay is run over both bases, since what it passes through, such as error numbers and
// listings, comes from below.
const Impl kImpls[] = {
    {"Posix", [] { return std::make_unique<PosixRig>(); }},
    {"Memory", [] { return std::make_unique<MemRig>(); }},
    {"OverlayOnMemory", [] { return std::make_unique<OverlayRig>(std::make_unique<MemRig>()); }},
    {"OverlayOnPosix", [] { return std::make_unique<OverlayRig>(std::make_unique<PosixRig>()); }},
};

// Returns the number from Write, 0 for success, so callers can check it in place.
int WriteText(File& f, const std::string& s) {
  return f.Write(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

// The whole content through a fresh read-only open, or "error N".
std::string Content(FileSystem& fs, const std::string& path) {
  std::unique_ptr<File> f;
  // The error becomes part of the text, so a comparison with expected content shows the number
  // when the open fails.
  if (int rc = fs.Open(path, OpenMode::kReadOnly, &f)) return "error " + std::to_string(rc);
  std::string out;
  std::uint8_t buf[3];  // smaller than most files: reads go on from the position
  // Starts at a full buffer so that the loop is entered; a short read then ends it. "alpha" takes
  // reads of 3 and 2, while a 6-byte file takes 3, 3 and 0.
  std::size_t got = sizeof buf;
  while (got == sizeof buf) {
    if (int rc = f->Read(buf, sizeof buf, &got)) return "read error " + std::to_string(rc);
    out.append(buf, buf + got);
  }
  f->Close();
  return out;
}

// The listing, sorted and without the host's "." and "..".
std::vector<std::string> Listed(FileSystem& fs, const std::string& dir) {
  std::vector<std::string> names;
  // A listing that fails is reported here, so an empty result is not mistaken for an empty
  // directory.
  EXPECT_EQ(fs.List(dir, &names), 0) << dir;
  std::erase_if(names, [](const std::string& n) { return n == "." || n == ".."; });
  std::sort(names.begin(), names.end());
  return names;
}

// Every name of the board with what it holds: a failed call must leave
// this as it was.
std::map<std::string, std::string> Board(FileSystem& fs) {
  std::map<std::string, std::string> board;
  // Looks at the board and at sub, no deeper. A test that makes other directories has to check
  // their contents itself.
  for (const std::string& dir : {std::string(), std::string("sub")}) {
    for (const auto& name : Listed(fs, dir)) {
      std::string path = dir.empty() ? name : dir + "/" + name;
      // Directories get a marker no file here contains, so a file that took the place of a
      // directory would show.
      board[path] = fs.KindOf(path) == FileKind::kDirectory ? "<dir>" : Content(fs, path);
    }
  }
  return board;
}

class FileSystemContract : public ::testing::TestWithParam<Impl> {
 protected:
  // Gives each test its own freshly seeded board, so tests can run in any order.
  void SetUp() override { rig_ = Seeded(); }
  void TearDown() override { rig_.reset(); }

  // A.DAT, B.DAT, read-only RO.DAT and sub/C.DAT.
  std::unique_ptr<Rig> Seeded() {
    // Without this, rig_ = Seeded() would build the new rig while the old one was still alive. The
    // old destructor would then switch the current directory away from under the new rig.
    rig_.reset();  // one temporary directory at a time is the current one
    auto rig = GetParam().make();
    rig->MakeDir("sub");
    rig->Put("A.DAT", "alpha");
    rig->Put("B.DAT", "beta");
    rig->Put("RO.DAT", "ro");
    // Has to follow the Put, since a file already marked read-only could refuse its own contents.
    rig->SetReadOnly("RO.DAT");
    rig->Put("sub/C.DAT", "gamma");
    return rig;
  }

  FileSystem& fs() { return rig_->fs(); }
  // Returns null after a failed open, with the failure already reported, so callers assert on the
  // handle before using it.
  std::unique_ptr<File> OpenOk(const std::string& path, OpenMode mode) {
    std::unique_ptr<File> f;
    EXPECT_EQ(fs().Open(path, mode, &f), 0) << path;
    return f;
  }

  std::unique_ptr<Rig> rig_;
};

// Each refused call returns the header's number and changes nothing.
TEST_P(FileSystemContract, RefusesWithTheDosNumberAndChangesNothing) {
  // Must match what Seeded() puts on the disk.
  const std::map<std::string, std::string> kSeed = {{"A.DAT", "alpha"},
                                                    {"B.DAT", "beta"},
                                                    {"RO.DAT", "ro"},
                                                    {"sub", "<dir>"},
                                                    {"sub/C.DAT", "gamma"}};
  using Op = std::function<int(FileSystem&)>;
  // Builds the call without running it, so each case can run it on its own fresh board. The path
  // and mode are copied into the inner lambda because the outer call is over by then.
  auto open = [](const char* path, OpenMode mode) -> Op {
    return [=](FileSystem& fs) {
      std::unique_ptr<File> f;
      return fs.Open(path, mode, &f);
    };
  };
  auto create = [](const char* path, bool fresh_only) -> Op {
    return [=](FileSystem& fs) {
      std::unique_ptr<File> f;
      // Either way the handle is dropped on return, so no open file is left when the board is
      // compared.
      return fresh_only ? fs.CreateNew(path, &f) : fs.Create(path, &f);
    };
  };
  // The attribute still holds once the file has been opened to read.
  auto after_read = [](Op op) -> Op {
    return [=](FileSystem& fs) {
      std::unique_ptr<File> f;
      // The offset keeps a failed first open apart from the refusal under test: error 5 here would
      // come out as 1005 and not pass for the expected 5.
      if (int rc = fs.Open("RO.DAT", OpenMode::kReadOnly, &f)) return 1000 + rc;
      f->Close();
      return op(fs);
    };
  };
  struct Case {
    const char* what;
    Op op;
    // DOS numbers: 2 is file not found, 3 path not found and 5 access denied. A missing last part
    // gives 2, while a missing directory or a file used as one gives 3.
    int rc;
  } cases[] = {
      {"open a missing file", open("NONE.DAT", OpenMode::kReadOnly), 2},
      {"open in a missing directory", open("nodir/A.DAT", OpenMode::kReadOnly), 3},
      {"open below a file", open("A.DAT/x", OpenMode::kReadOnly), 3},
      {"open a directory", open("sub", OpenMode::kReadOnly), 5},
      {"open read-only to write", open("RO.DAT", OpenMode::kReadWrite), 5},
      {"open read-only to append", open("RO.DAT", OpenMode::kAppend), 5},
      {"open read-only to write after a read", after_read(open("RO.DAT", OpenMode::kReadWrite)), 5},
      {"create in a missing directory", create("nodir/N.DAT", false), 3},
      {"create over a directory", create("sub", false), 5},
      {"create over a read-only file", create("RO.DAT", false), 5},
      {"create over read-only after a read", after_read(create("RO.DAT", false)), 5},
      {"create new over a file", create("A.DAT", true), 5},
      {"create new over a read-only file", create("RO.DAT", true), 5},
      {"create new over a directory", create("sub", true), 5},
      {"create new in a missing directory", create("nodir/N.DAT", true), 3},
      {"rename a missing file", [](FileSystem& fs) { return fs.Rename("NONE.DAT", "N.DAT"); }, 2},
      {"rename from a missing directory",
       [](FileSystem& fs) { return fs.Rename("nodir/A.DAT", "N.DAT"); }, 3},
      {"rename onto a file", [](FileSystem& fs) { return fs.Rename("A.DAT", "B.DAT"); }, 5},
      {"rename onto a read-only file", [](FileSystem& fs) { return fs.Rename("A.DAT", "RO.DAT"); },
       5},
      {"rename onto a directory", [](FileSystem& fs) { return fs.Rename("A.DAT", "sub"); }, 5},
      {"replace a missing file", [](FileSystem& fs) { return fs.Replace("NONE.DAT", "B.DAT"); }, 2},
      {"replace a directory", [](FileSystem& fs) { return fs.Replace("A.DAT", "sub"); }, 5},
      {"replace a read-only file", [](FileSystem& fs) { return fs.Replace("A.DAT", "RO.DAT"); }, 5},
      {"replace into a missing directory",
       [](FileSystem& fs) { return fs.Replace("A.DAT", "nodir/A.DAT"); }, 3},
      {"replace read-only after a read",
       after_read([](FileSystem& fs) { return fs.Replace("A.DAT", "RO.DAT"); }), 5},
      {"erase a missing file", [](FileSystem& fs) { return fs.Erase("NONE.DAT"); }, 2},
      {"erase in a missing directory", [](FileSystem& fs) { return fs.Erase("nodir/A.DAT"); }, 3},
      {"erase a read-only file", [](FileSystem& fs) { return fs.Erase("RO.DAT"); }, 5},
      {"erase read-only after a read",
       after_read([](FileSystem& fs) { return fs.Erase("RO.DAT"); }), 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rig_ = Seeded();  // nothing looked at yet: the overlay meets every name first here
    EXPECT_EQ(c.op(fs()), c.rc);
    // Reads everything back through the same file system, so a refused create that emptied its
    // target, or a rename that lost its source, is caught.
    EXPECT_EQ(Board(fs()), kSeed);
  }
}

TEST_P(FileSystemContract, CreateStartsAnEmptyFileOverAnOldOne) {
  std::unique_ptr<File> f;
  ASSERT_EQ(fs().Create("A.DAT", &f), 0);
  // A value the file cannot have, so a Size() that succeeds without storing anything is noticed.
  std::uint64_t size = 99;
  EXPECT_EQ(f->Size(&size), 0);
  EXPECT_EQ(size, 0u);
  // Shorter than the old "alpha", so any of the old bytes left in the file would show behind these
  // two.
  EXPECT_EQ(WriteText(*f, "xy"), 0);
  EXPECT_EQ(f->Close(), 0);
  EXPECT_EQ(Content(fs(), "A.DAT"), "xy");
}

TEST_P(FileSystemContract, CreateNewMakesAFileThatWasNotThere) {
  std::unique_ptr<File> f;
  ASSERT_EQ(fs().CreateNew("sub/N.DAT", &f), 0);
  EXPECT_EQ(WriteText(*f, "new"), 0);
  EXPECT_EQ(f->Close(), 0);
  EXPECT_EQ(Content(fs(), "sub/N.DAT"), "new");
  // The refusal has to take account of a file this run made, not just of those on the disk at the
  // start.
  EXPECT_EQ(fs().CreateNew("sub/N.DAT", &f), 5);  // now it exists
}

// Writes go at the position and keep what lies beyond; reads go on from
// where the last call left off and are short only at the end.
TEST_P(FileSystemContract, ReadsAndWritesAtThePosition) {
  auto f = OpenOk("A.DAT", OpenMode::kReadWrite);
  ASSERT_TRUE(f);
  // The position goes from 0 to 1 with this write, to 3 after reading "lp" and to 5 after "ha".
  // The last write then starts at 5 and makes the size 8.
  EXPECT_EQ(WriteText(*f, "A"), 0);
  std::uint8_t buf[8] = {};
  std::size_t got = 0;
  EXPECT_EQ(f->Read(buf, 2, &got), 0);
  EXPECT_EQ(std::string(buf, buf + got), "lp");
  EXPECT_EQ(f->Read(buf, 8, &got), 0);
  EXPECT_EQ(std::string(buf, buf + got), "ha");
  // Reading at the end is a success with no bytes, not an error; Content() depends on that to
  // finish.
  EXPECT_EQ(f->Read(buf, 8, &got), 0);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(WriteText(*f, "bet"), 0);  // at the end: the file grows
  std::uint64_t size = 0;
  EXPECT_EQ(f->Size(&size), 0);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(f->Close(), 0);
  EXPECT_EQ(Content(fs(), "A.DAT"), "Alphabet");
}

TEST_P(FileSystemContract, AppendWritesAtTheEndOnly) {
  auto f = OpenOk("A.DAT", OpenMode::kAppend);
  ASSERT_TRUE(f);
  // The handle was just opened, so a mode that started at position 0 would give "!lpha".
  EXPECT_EQ(WriteText(*f, "!"), 0);  // no SeekEnd first
  EXPECT_EQ(f->SeekEnd(), 0);
  EXPECT_EQ(WriteText(*f, "?"), 0);
  EXPECT_EQ(f->Close(), 0);
  EXPECT_EQ(Content(fs(), "A.DAT"), "alpha!?");
}

TEST_P(FileSystemContract, SeekEndMovesToTheEnd) {
  auto f = OpenOk("B.DAT", OpenMode::kReadWrite);
  ASSERT_TRUE(f);
  // Opening to read and write starts at position 0; without this call the write would turn "beta"
  // into "seta".
  EXPECT_EQ(f->SeekEnd(), 0);
  EXPECT_EQ(WriteText(*f, "s"), 0);
  EXPECT_EQ(f->Close(), 0);
  EXPECT_EQ(Content(fs(), "B.DAT"), "betas");
}

TEST_P(FileSystemContract, SeekMovesBackAndForthForReading) {
  auto f = OpenOk("A.DAT", OpenMode::kReadOnly);
  ASSERT_TRUE(f);
  // The order jumps forward and back, so a position merely carried on from the last read would
  // give other text. Seeking to the end, 5, or beyond it, 9, succeeds and the read that follows
  // gets no bytes.
  struct Case {
    std::uint64_t pos;
    const char* read;  // up to 3 bytes from there
  } cases[] = {{3, "ha"}, {1, "lph"}, {0, "alp"}, {5, ""}, {9, ""}, {4, "a"}};
  for (const Case& c : cases) {
    std::uint8_t buf[3] = {};
    std::size_t got = 0;
    EXPECT_EQ(f->Seek(c.pos), 0) << c.pos;
    EXPECT_EQ(f->Read(buf, 3, &got), 0) << c.pos;
    EXPECT_EQ(std::string(buf, buf + got), c.read) << c.pos;
  }
  EXPECT_EQ(f->Close(), 0);
}

// Files far larger than a block, as a user file is: the overlay keeps
// them outside the heap past a size, and must give back every byte.
TEST_P(FileSystemContract, LargeFilesKeepEveryByte) {
  // The bytes repeat after 251, which is no divisor of a power-of-two block size, so a block lost,
  // doubled or out of place shifts the pattern and shows.
  auto pattern = [](std::size_t n, char seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i * 7 % 251);
    return s;
  };
  const std::string below = pattern(150'000, 'b');
  // Put below the file system under test, so the overlay meets a large file it did not write
  // itself. NEW.DAT covers the other way, a file grown through the calls.
  rig_->Put("BIG.DAT", below);
  std::unique_ptr<File> f;
  ASSERT_EQ(fs().Create("NEW.DAT", &f), 0);
  // The pieces bring the size to 1000, 65000, 65535, 65536 and then 135536, so it stops just below
  // and exactly at 64 KiB before going far past it.
  std::string want;
  // Grown in uneven pieces across the size where it leaves the heap.
  for (std::size_t n : {1000u, 64'000u, 535u, 1u, 70'000u}) {
    // The seed depends on the size so far, so pieces differ: the second starts at 1000, and 1000 %
    // 26 = 12 makes its seed 'm'.
    std::string piece = pattern(n, static_cast<char>('a' + want.size() % 26));
    EXPECT_EQ(WriteText(*f, piece), 0) << n;
    want += piece;
  }
  // The 13 bytes end at 65543, so they lie on both sides of 65536.
  EXPECT_EQ(f->Seek(65'530), 0);  // a rewrite across the old heap's end
  EXPECT_EQ(WriteText(*f, "0123456789ABC"), 0);
  want.replace(65'530, 13, "0123456789ABC");
  std::uint64_t size = 0;
  EXPECT_EQ(f->Size(&size), 0);
  EXPECT_EQ(size, want.size());
  EXPECT_EQ(f->Close(), 0);
  EXPECT_EQ(Content(fs(), "NEW.DAT"), want);

  auto big = OpenOk("BIG.DAT", OpenMode::kReadWrite);
  ASSERT_TRUE(big);
  // After the 4 bytes read from here the position is 100004, which is where "xyz" must land.
  EXPECT_EQ(big->Seek(100'000), 0);
  std::uint8_t buf[4] = {};
  std::size_t got = 0;
  EXPECT_EQ(big->Read(buf, 4, &got), 0);
  EXPECT_EQ(std::string(buf, buf + got), below.substr(100'000, 4));
  EXPECT_EQ(WriteText(*big, "xyz"), 0);
  EXPECT_EQ(big->Close(), 0);
  std::string changed = below;
  changed.replace(100'004, 3, "xyz");
  // Opened again after the change was closed, so the append has to go behind the altered 150000
  // bytes.
  auto log = OpenOk("BIG.DAT", OpenMode::kAppend);
  ASSERT_TRUE(log);
  EXPECT_EQ(WriteText(*log, "end"), 0);
  EXPECT_EQ(log->Close(), 0);
  // The new name must bring along the changed bytes and the appended ones, not the file as it was
  // first put there.
  EXPECT_EQ(fs().Rename("BIG.DAT", "sub/BIG2.DAT"), 0);
  EXPECT_EQ(Content(fs(), "sub/BIG2.DAT"), changed + "end");
}

// The attribute bars changes to the file; opening it to read and asking its size must still work.
TEST_P(FileSystemContract, ReadOnlyFilesStillRead) {
  EXPECT_EQ(Content(fs(), "RO.DAT"), "ro");
  auto f = OpenOk("RO.DAT", OpenMode::kReadOnly);
  ASSERT_TRUE(f);
  std::uint64_t size = 0;
  EXPECT_EQ(f->Size(&size), 0);
  EXPECT_EQ(size, 2u);
}

TEST_P(FileSystemContract, RenameMovesAndReplaceReplaces) {
  EXPECT_EQ(fs().Rename("A.DAT", "sub/A2.DAT"), 0);
  EXPECT_FALSE(fs().Exists("A.DAT"));
  EXPECT_EQ(Content(fs(), "sub/A2.DAT"), "alpha");
  // The source's name is gone after a replace, just as after a rename; the difference is that an
  // existing target is allowed.
  EXPECT_EQ(fs().Replace("sub/A2.DAT", "B.DAT"), 0);
  EXPECT_FALSE(fs().Exists("sub/A2.DAT"));
  EXPECT_EQ(Content(fs(), "B.DAT"), "alpha");
  EXPECT_EQ(fs().Replace("B.DAT", "N.DAT"), 0);  // nothing to replace: a rename
  EXPECT_EQ(Content(fs(), "N.DAT"), "alpha");
  EXPECT_EQ(fs().Rename("RO.DAT", "RO2.DAT"), 0);  // the attribute goes along
  std::unique_ptr<File> f;
  // Proves the attribute moved with the file: under its new name it still refuses to be opened for
  // writing.
  EXPECT_EQ(fs().Open("RO2.DAT", OpenMode::kReadWrite, &f), 5);
}

TEST_P(FileSystemContract, EraseRemovesTheName) {
  EXPECT_EQ(fs().Erase("sub/C.DAT"), 0);
  EXPECT_FALSE(fs().Exists("sub/C.DAT"));
  EXPECT_EQ(Content(fs(), "sub/C.DAT"), "error 2");
  // The second erase finds nothing. For the overlay this means remembering the erase, since the
  // file below it is still there.
  EXPECT_EQ(fs().Erase("sub/C.DAT"), 2);
}

// A handle reads and writes its file whatever becomes of the file's
// name: renamed, replaced by another or erased, and a new file made
// under the old name is another file.
TEST_P(FileSystemContract, AnOpenHandleKeepsItsFileAcrossNameChanges) {
  using Names = std::map<std::string, std::string>;
  const Names untouched = {{"RO.DAT", "ro"}, {"sub", "<dir>"}, {"sub/C.DAT", "gamma"}};
  auto with = [&](Names more) {
    // insert() skips keys already present, so entries a case gives itself win over the untouched
    // ones.
    more.insert(untouched.begin(), untouched.end());
    return more;
  };
  struct Case {
    const char* what;
    std::function<int(FileSystem&)> change;
    // Empty when the handle's file no longer has a name; the check through a path is then skipped.
    const char* handle_path;  // where the handle's file is seen after, or ""
    Names after;              // once the handle is closed
  } cases[] = {
      {"renamed", [](FileSystem& fs) { return fs.Rename("A.DAT", "sub/A2.DAT"); }, "sub/A2.DAT",
       with({{"B.DAT", "beta"}, {"sub/A2.DAT", "alpha!"}})},
      {"replaced by another", [](FileSystem& fs) { return fs.Replace("B.DAT", "A.DAT"); }, "",
       with({{"A.DAT", "beta"}})},
      {"erased", [](FileSystem& fs) { return fs.Erase("A.DAT"); }, "", with({{"B.DAT", "beta"}})},
      {"erased and made again",
       [](FileSystem& fs) {
         std::unique_ptr<File> f;
         if (int rc = fs.Erase("A.DAT")) return rc;
         // The old file is still held open at this point, so the new one must get contents of its
         // own: "new" must not reach the handle, nor the handle's "!" reach this file.
         if (int rc = fs.Create("A.DAT", &f)) return rc;
         int rc = WriteText(*f, "new");
         f->Close();
         return rc;
       },
       "", with({{"A.DAT", "new"}, {"B.DAT", "beta"}})},
  };
  for (const Case& c : cases) {
    rig_ = Seeded();
    std::unique_ptr<File> held = OpenOk("A.DAT", OpenMode::kReadWrite);
    ASSERT_TRUE(held) << c.what;
    ASSERT_EQ(c.change(fs()), 0) << c.what;
    // Position 5 is the end of "alpha", so the write makes it "alpha!" in whichever file the
    // handle belongs to.
    ASSERT_EQ(held->Seek(5), 0);
    ASSERT_EQ(WriteText(*held, "!"), 0) << c.what;
    ASSERT_EQ(held->Seek(0), 0);
    std::uint8_t buf[16];
    std::size_t got = 0;
    ASSERT_EQ(held->Read(buf, sizeof buf, &got), 0) << c.what;
    EXPECT_EQ(std::string(buf, buf + got), "alpha!") << c.what;
    if (*c.handle_path) {
      // Read through a second handle while the first is still open: what was written must be
      // visible without waiting for the close.
      EXPECT_EQ(Content(fs(), c.handle_path), "alpha!") << c.what;
    }
    // The handle is closed and released before the comparison, so the result also covers what
    // closing does: a file without a name must not come back.
    held->Close();
    held.reset();
    EXPECT_EQ(Board(fs()), c.after) << c.what;
  }
}

TEST_P(FileSystemContract, ListsFilesAndDirectoriesAsTheyChange) {
  using Names = std::vector<std::string>;
  EXPECT_EQ(Listed(fs(), ""), (Names{"A.DAT", "B.DAT", "RO.DAT", "sub"}));
  EXPECT_EQ(Listed(fs(), "sub"), Names{"C.DAT"});
  std::unique_ptr<File> f;
  // A created, a moved and an erased file follow, so the listings have to combine what was on the
  // disk with what the run did since.
  ASSERT_EQ(fs().Create("sub/D.DAT", &f), 0);
  f->Close();
  ASSERT_EQ(fs().Rename("A.DAT", "sub/A.DAT"), 0);
  ASSERT_EQ(fs().Erase("B.DAT"), 0);
  EXPECT_EQ(Listed(fs(), ""), (Names{"RO.DAT", "sub"}));
  EXPECT_EQ(Listed(fs(), "sub"), (Names{"A.DAT", "C.DAT", "D.DAT"}));
  Names names;
  // Asks merely for some error, without fixing its number.
  EXPECT_NE(fs().List("nodir", &names), 0);
}

// A directory held open makes, lists and syncs names in itself as the
// path calls do, with the same refusals; a path that names no directory
// opens none.
TEST_P(FileSystemContract, OpenDirectoryActsInTheDirectory) {
  using Names = std::vector<std::string>;
  // Extra files for the refusals below, since Directory::Create must turn down a read-only file
  // and a directory in the same way as the path calls.
  rig_->Put("sub/RO.DAT", "ro");
  rig_->SetReadOnly("sub/RO.DAT");
  rig_->MakeDir("sub/inner");
  std::unique_ptr<Directory> dir;
  // The names given to this handle are relative to sub, so "N.DAT" here is "sub/N.DAT" to the path
  // calls.
  ASSERT_EQ(fs().OpenDirectory("sub", &dir), 0);
  EXPECT_EQ(dir->path(), "sub");
  std::unique_ptr<File> f;
  ASSERT_EQ(dir->Create("N.DAT", &f), 0);
  EXPECT_EQ(WriteText(*f, "new"), 0);
  EXPECT_EQ(f->Close(), 0);
  ASSERT_EQ(dir->Create("C.DAT", &f), 0);  // afresh over the old one
  EXPECT_EQ(f->Close(), 0);
  EXPECT_EQ(dir->Create("RO.DAT", &f), 5);
  EXPECT_EQ(dir->Create("inner", &f), 5);
  EXPECT_EQ(Content(fs(), "sub/N.DAT"), "new");
  EXPECT_EQ(Content(fs(), "sub/C.DAT"), "");
  EXPECT_EQ(Content(fs(), "sub/RO.DAT"), "ro");
  EXPECT_EQ(Content(fs(), "A.DAT"), "alpha");  // nothing made beside it
  Names names;
  ASSERT_EQ(dir->List(&names), 0);
  std::erase_if(names, [](const std::string& n) { return n == "." || n == ".."; });
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (Names{"C.DAT", "N.DAT", "RO.DAT", "inner"}));
  EXPECT_EQ(dir->Sync({"N.DAT", "C.DAT"}), 0);
  EXPECT_EQ(dir->SyncEach(HeldNames({"N.DAT", "C.DAT"})), 0);
  // The empty path opens the board directory itself. The handle on sub is replaced, so T.DAT must
  // now appear at the top.
  ASSERT_EQ(fs().OpenDirectory("", &dir), 0);
  ASSERT_EQ(dir->Create("T.DAT", &f), 0);
  EXPECT_EQ(f->Close(), 0);
  EXPECT_EQ(fs().KindOf("T.DAT"), FileKind::kRegular);
  // A file in the place of a directory gives 3 as well, and the pointer has to stay null so that a
  // caller cannot go on with it.
  for (const char* path : {"nodir", "A.DAT", "nodir/deeper", "sub/C.DAT"}) {
    std::unique_ptr<Directory> none;
    EXPECT_EQ(fs().OpenDirectory(path, &none), 3) << path;
    EXPECT_EQ(none, nullptr) << path;
  }
}

TEST_P(FileSystemContract, KindOfAndExists) {
  std::unique_ptr<File> f;
  // N.DAT is made and B.DAT erased by the run itself, so the answers must follow those changes and
  // not just the disk as it was set up.
  ASSERT_EQ(fs().Create("N.DAT", &f), 0);
  f->Close();
  ASSERT_EQ(fs().Erase("B.DAT"), 0);
  struct Case {
    const char* path;
    FileKind kind;
  } cases[] = {{"A.DAT", FileKind::kRegular},     {"RO.DAT", FileKind::kRegular},
               {"sub/C.DAT", FileKind::kRegular}, {"N.DAT", FileKind::kRegular},
               {"sub", FileKind::kDirectory},     {"B.DAT", FileKind::kNone},
               {"NONE.DAT", FileKind::kNone},     {"nodir/A.DAT", FileKind::kNone}};
  for (const Case& c : cases) {
    EXPECT_EQ(fs().KindOf(c.path), c.kind) << c.path;
    EXPECT_EQ(fs().Exists(c.path), c.kind != FileKind::kNone) << c.path;
  }
}

// Checks that the calls succeed and leave the contents alone; what they preserve through a crash
// is checked on the in-memory disk further down.
TEST_P(FileSystemContract, SyncsSucceed) {
  std::unique_ptr<File> f;
  ASSERT_EQ(fs().Create("sub/N.DAT", &f), 0);
  EXPECT_EQ(WriteText(*f, "n"), 0);
  EXPECT_EQ(f->Sync(), 0);
  EXPECT_EQ(f->Close(), 0);
  EXPECT_EQ(fs().SyncDir(""), 0);
  EXPECT_EQ(fs().SyncDir("sub"), 0);
  EXPECT_EQ(fs().SyncFiles({"A.DAT", "sub/N.DAT"}), 0);
  EXPECT_EQ(Content(fs(), "sub/N.DAT"), "n");
}

// Names on the disk match ignoring case, also those the run itself
// created or erased.
TEST_P(FileSystemContract, TheLockOfAnIdleBoardIsTakenAtOnce) {
  // Each kind is taken and released in turn, so the exclusive lock also depends on the shared one
  // having been given back.
  for (LockKind kind : {LockKind::kShared, LockKind::kExclusive}) {
    // TryLock reports through two channels: the result is an error number, and this flag tells
    // whether the lock was obtained.
    bool held = false;
    EXPECT_EQ(fs().TryLock(kind, &held), 0);
    EXPECT_TRUE(held);
    // 0 stands for no other holder, even while this run has the lock itself.
    EXPECT_EQ(fs().LockHolder(), 0);
    fs().Unlock();
  }
}

TEST_P(FileSystemContract, ResolvesNamesIgnoringCase) {
  rig_->MakeDir("Notices");
  rig_->Put("Notices/12.bbs", "old");
  // Two names that differ in case alone; 'T' is 0x54 and 't' is 0x74, so "Twusers.dat" comes first
  // in byte order.
  rig_->Put("twusers.dat", "x");
  rig_->Put("Twusers.dat", "y");
  rig_->Put("gone.dat", "g");
  std::unique_ptr<File> f;
  ASSERT_EQ(fs().Create("Late.Dat", &f), 0);
  f->Close();
  ASSERT_EQ(fs().Erase("gone.dat"), 0);
  // Each part of a path is matched by itself: "NOTICES/13.BBS" gets the directory's spelling on
  // the disk and keeps its own file name, which exists nowhere yet. A name with no match comes
  // back as given, and the call still succeeds.
  struct Case {
    const char* given;
    const char* resolved;
  } cases[] = {
      {"TWUSERS.DAT", "Twusers.dat"},  // the first in byte order
      {"twusers.dat", "twusers.dat"},  // the exact spelling wins
      {"a.dat", "A.DAT"},
      {"notices/12.BBS", "Notices/12.bbs"},
      {"NOTICES/13.BBS", "Notices/13.BBS"},
      {"SUB/c.dat", "sub/C.DAT"},
      {"LATE.DAT", "Late.Dat"},
      {"GONE.DAT", "GONE.DAT"},
      {"none/12.BBS", "none/12.BBS"},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(ResolveName(fs(), c.given, &out), 0) << c.given;
    EXPECT_EQ(out, c.resolved) << c.given;
  }
}

// While the board's names are kept, the program's own creates, renames
// and erases show in the lookups after the one listing, as a new listing
// would show them; a name that exists under its own spelling is always
// found.
TEST_P(FileSystemContract, KeptBoardNamesFollowTheProgramsOwnChanges) {
  rig_->Put("Old.Dat", "o");
  rig_->Put("Rep.Dat", "r");
  // Must outlive the lookups below: it is what keeps the names from being listed anew each time.
  KeepBoardNames keep(fs());
  // Returns the spelling that was found, or the given one when nothing matches.
  auto resolved = [&](const char* given) {
    std::string out;
    EXPECT_EQ(ResolveName(fs(), given, &out), 0) << given;
    return out;
  };
  EXPECT_EQ(resolved("NONE.DAT"), "NONE.DAT");  // the one listing
  EXPECT_EQ(resolved("OLD.DAT"), "Old.Dat");
  std::unique_ptr<File> f;
  ASSERT_EQ(fs().Create("Late.Dat", &f), 0);
  f->Close();
  // CreateNew has to add its name to the kept ones just as Create does.
  ASSERT_EQ(fs().CreateNew("new.dat", &f), 0);
  f->Close();
  // One call, two changes to the kept names: "Old.Dat" leaves and "moved.Dat" comes in. OLD.DAT,
  // found a moment ago, must now come back as given.
  ASSERT_EQ(fs().Rename("Old.Dat", "moved.Dat"), 0);
  ASSERT_EQ(fs().Create("b.tmp", &f), 0);
  f->Close();
  // The temporary name goes and the target keeps its spelling, so B.TMP finds nothing and REP.DAT
  // still finds "Rep.Dat".
  ASSERT_EQ(fs().Replace("b.tmp", "Rep.Dat"), 0);
  // Made and erased after the listing, so a kept name that was added but not taken out again would
  // show as "Gone.Dat".
  ASSERT_EQ(fs().Create("Gone.Dat", &f), 0);
  f->Close();
  ASSERT_EQ(fs().Erase("Gone.Dat"), 0);
  struct Case {
    const char* given;
    const char* resolved;
  } cases[] = {
      {"LATE.DAT", "Late.Dat"},   {"NEW.DAT", "new.dat"}, {"OLD.DAT", "OLD.DAT"},
      {"MOVED.DAT", "moved.Dat"}, {"REP.DAT", "Rep.Dat"}, {"B.TMP", "B.TMP"},
      {"GONE.DAT", "GONE.DAT"},   {"Old.Dat", "Old.Dat"},
  };
  for (const Case& c : cases) EXPECT_EQ(resolved(c.given), c.resolved) << c.given;
}

// Runs each TEST_P above once for each entry of kImpls, with the entry's name at the end of the
// test's name.
INSTANTIATE_TEST_SUITE_P(All, FileSystemContract, ::testing::ValuesIn(kImpls),
                         [](const auto& info) { return std::string(info.param.name); });

// What a crash keeps of the in-memory disk: file data as of its last
// Sync, the entries of a directory as of its last SyncDir (SyncFiles
// does both for its files). The board holds synced A.DAT and sub/C.DAT.
TEST(MemFileSystemCrash, KeepsOnlyWhatWasSynced) {
  using Step = std::function<void(MemFileSystem&)>;
  // Builds a step for later. Steps return void because the ASSERT macros return from the function
  // they stand in; a failed one ends that step and not the whole test.
  auto write = [](const char* path, const char* text, bool create, bool sync) -> Step {
    return [=](MemFileSystem& fs) {
      std::unique_ptr<File> f;
      // Opening starts at position 0 and keeps the rest, so writing "AL" over "alpha" gives
      // "ALpha"; creating starts from an empty file.
      ASSERT_EQ(create ? fs.Create(path, &f) : fs.Open(path, OpenMode::kReadWrite, &f), 0);
      ASSERT_EQ(WriteText(*f, text), 0);
      if (sync) {
        ASSERT_EQ(f->Sync(), 0);
      }
      ASSERT_EQ(f->Close(), 0);
    };
  };
  auto sync_dir = [](const char* dir) -> Step {
    return [=](MemFileSystem& fs) { ASSERT_EQ(fs.SyncDir(dir), 0); };
  };
  // Turns a call that returns an error number into a step that asserts it was 0.
  auto step = [](std::function<int(MemFileSystem&)> op) -> Step {
    return [=](MemFileSystem& fs) { ASSERT_EQ(op(fs), 0); };
  };
  using Board = std::map<std::string, std::string>;
  // The state a crash falls back to when nothing was synced since.
  const Board kBefore = {{"A.DAT", "alpha"}, {"sub/C.DAT", "gamma"}};
  struct Case {
    const char* what;
    // Run in order, with the crash after the last. A step that syncs therefore covers just what
    // the steps before it did.
    std::vector<Step> steps;
    Board after;
  } cases[] = {
      {"synced data stays",
       {write("A.DAT", "AL", false, true)},
       {{"A.DAT", "ALpha"}, {"sub/C.DAT", "gamma"}}},
      {"unsynced data goes", {write("A.DAT", "AL", false, false)}, kBefore},
      {"a new file without its directory goes", {write("N.DAT", "n", true, true)}, kBefore},
      {"a new entry without its data is empty",
       {write("N.DAT", "n", true, false), sync_dir("")},
       {{"A.DAT", "alpha"}, {"N.DAT", ""}, {"sub/C.DAT", "gamma"}}},
      {"a new file with both stays",
       {write("N.DAT", "n", true, true), sync_dir("")},
       {{"A.DAT", "alpha"}, {"N.DAT", "n"}, {"sub/C.DAT", "gamma"}}},
      {"a re-created file without its directory is the old one",
       {write("A.DAT", "new", true, true)},
       kBefore},
      {"an unsynced rename is undone",
       {step([](MemFileSystem& fs) { return fs.Rename("A.DAT", "B.DAT"); })},
       kBefore},
      {"a synced rename stays",
       {step([](MemFileSystem& fs) { return fs.Rename("A.DAT", "B.DAT"); }), sync_dir("")},
       {{"B.DAT", "alpha"}, {"sub/C.DAT", "gamma"}}},
      {"an unsynced replace is undone",
       {step([](MemFileSystem& fs) { return fs.Replace("sub/C.DAT", "A.DAT"); })},
       kBefore},
      {"an unsynced erase is undone",
       {step([](MemFileSystem& fs) { return fs.Erase("A.DAT"); })},
       kBefore},
      {"one directory's sync keeps only its own entries",
       {step([](MemFileSystem& fs) { return fs.Erase("A.DAT"); }),
        step([](MemFileSystem& fs) { return fs.Erase("sub/C.DAT"); }), sync_dir("sub")},
       {{"A.DAT", "alpha"}}},
      {"a directory's SyncEach keeps data and entries",
       {write("sub/D.DAT", "d", true, false), write("sub/E.DAT", "e", true, false),
        step([](MemFileSystem& fs) {
          std::unique_ptr<Directory> dir;
          if (int rc = fs.OpenDirectory("sub", &dir)) return rc;
          // Neither file was synced when written, so both their data and their entries can survive
          // only through this call.
          return dir->SyncEach(HeldNames({"D.DAT", "E.DAT"}));
        })},
       {{"A.DAT", "alpha"}, {"sub/C.DAT", "gamma"}, {"sub/D.DAT", "d"}, {"sub/E.DAT", "e"}}},
      {"a directory's SyncEach keeps only the files it names",
       {write("sub/D.DAT", "d", true, true), write("sub/E.DAT", "e", true, false),
        step([](MemFileSystem& fs) {
          std::unique_ptr<Directory> dir;
          if (int rc = fs.OpenDirectory("sub", &dir)) return rc;
          // E.DAT is not named and its data was not synced, so it loses its contents. Its name
          // stays, because syncing the directory keeps all the entries in it.
          return dir->SyncEach(HeldNames({"D.DAT"}));
        })},
       {{"A.DAT", "alpha"}, {"sub/C.DAT", "gamma"}, {"sub/D.DAT", "d"}, {"sub/E.DAT", ""}}},
      {"SyncFiles keeps data and entries",
       {write("N.DAT", "n", true, false), write("sub/D.DAT", "d", true, false),
        step([](MemFileSystem& fs) {
          // The files lie in two directories, and the entries of both have to be kept without a
          // separate SyncDir.
          return fs.SyncFiles({"N.DAT", "sub/D.DAT"});
        })},
       {{"A.DAT", "alpha"}, {"N.DAT", "n"}, {"sub/C.DAT", "gamma"}, {"sub/D.DAT", "d"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemFileSystem fs;
    fs.MakeDir("sub");
    fs.Put("A.DAT", "alpha");
    fs.Put("sub/C.DAT", "gamma");
    for (const Step& s : c.steps) s(fs);
    // Throws away whatever was not synced; the names and contents read after it are what a restart
    // would find.
    fs.Crash();
    Board after;
    for (const auto& name : fs.Names()) after[name] = fs.GetText(name);
    EXPECT_EQ(after, c.after);
  }
}

// A directory that only records what Sync is given, failing the call
// numbered `fail_at` (from 1) with 101.
class RecordingDirectory final : public Directory {
 public:
  // With the default 0 no call fails, since the count is at least 1 by the time it is compared.
  explicit RecordingDirectory(int fail_at = 0) : fail_at_(fail_at) {}
  const std::string& path() const override { return path_; }
  int Create(const std::string&, std::unique_ptr<File>*) override { return 5; }
  int List(std::vector<std::string>*) override { return 0; }
  int Sync(const std::vector<std::string>& names) override {
    // Recorded before the result is decided, so a failing call is in the list too: failing call 1
    // still leaves one batch of 4096.
    calls.push_back(names);
    return static_cast<int>(calls.size()) == fail_at_ ? 101 : 0;
  }
  std::vector<std::vector<std::string>> calls;

 private:
  int fail_at_;
  std::string path_ = "dir";
};

// By default SyncEach hands every name to Sync, in order, a bounded batch
// at a time, none for no names, and stops at the first failure with its
// error.
TEST(DirectorySyncEach, HandsEveryNameToSyncInBoundedBatches) {
  struct Case {
    int names;
    int fail_at;
    int rc;
    // The sizes handed over, in order: 10000 is 4096 + 4096 + 1808. 4096 itself makes one full
    // batch with no empty one after it, and 4097 leaves a batch of 1. A failure in the last batch
    // is still returned although all names were handed over.
    std::vector<std::size_t> batches;
  } cases[] = {
      {0, 0, 0, {}},
      {1, 0, 0, {1}},
      {4096, 0, 0, {4096}},
      {4097, 0, 0, {4096, 1}},
      {10000, 0, 0, {4096, 4096, 1808}},
      {10000, 1, 101, {4096}},
      {10000, 3, 101, {4096, 4096, 1808}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.names << " names, failing call " << c.fail_at);
    std::vector<std::string> names;
    // Numbered names are all different, so one that is skipped, doubled or out of order shows in
    // the comparison.
    for (int i = 0; i < c.names; ++i) names.push_back(std::to_string(i) + ".BBS");
    RecordingDirectory dir(c.fail_at);
    EXPECT_EQ(dir.SyncEach(HeldNames(names)), c.rc);
    std::vector<std::size_t> batches;
    std::vector<std::string> given;
    for (const auto& call : dir.calls) {
      batches.push_back(call.size());
      given.insert(given.end(), call.begin(), call.end());
    }
    EXPECT_EQ(batches, c.batches);
    // After a failure just the first batches were handed over, 4096 of the 10000 names when call 1
    // fails. Cutting the list to that length checks that they are its beginning, in order.
    names.resize(given.size());
    EXPECT_EQ(given, names);
  }
}

}  // namespace
}  // namespace tw

namespace tw {
namespace {

// Another process's open of a file is found, by its number where the
// system tells it; a file nobody else has open, or none at all, has no
// holder. A view, whose changes reach nobody, has none either.
TEST_P(FileSystemContract, FindsTheProcessesThatHaveAFileOpen) {
  std::vector<FileHolder> holders{{1, "stale"}};
  EXPECT_EQ(fs().FindHolders("A.DAT", &holders), 0);
  EXPECT_TRUE(holders.empty());
  EXPECT_EQ(fs().FindHolders("NONE.DAT", &holders), 0);
  EXPECT_TRUE(holders.empty());
  const long pid = rig_->Hold("A.DAT");
  ASSERT_GE(pid, 0) << "the holder could not open the file";
  std::unique_ptr<File> own = OpenOk("B.DAT", OpenMode::kReadWrite);  // this process's own
  EXPECT_EQ(fs().FindHolders("B.DAT", &holders), 0);
  EXPECT_TRUE(holders.empty());
  EXPECT_EQ(fs().FindHolders("A.DAT", &holders), 0);
  if (pid == 0) {
    EXPECT_TRUE(holders.empty());
  } else {
    ASSERT_EQ(holders.size(), 1u);
    EXPECT_EQ(holders[0].pid, pid);
    EXPECT_FALSE(holders[0].command.empty());
  }
}

// A write through another handle changes the stamp of an open file, which
// a copy compares before it lets the file go; a truncated file is written
// again from its start.
TEST_P(FileSystemContract, AStampTellsAnotherHandlesWriteAndTruncateEmpties) {
  std::unique_ptr<File> reader = OpenOk("A.DAT", OpenMode::kReadOnly);
  File::Stamp before, same, after;
  ASSERT_EQ(reader->GetStamp(&before), 0);
  EXPECT_EQ(before.size, 5u);
  ASSERT_EQ(reader->GetStamp(&same), 0);
  EXPECT_EQ(same, before);
  std::unique_ptr<File> writer = OpenOk("A.DAT", OpenMode::kAppend);
  ASSERT_EQ(WriteText(*writer, "bet"), 0);
  ASSERT_EQ(reader->GetStamp(&after), 0);
  EXPECT_NE(after, before);
  EXPECT_EQ(after.size, 8u);

  std::unique_ptr<File> f;
  ASSERT_EQ(fs().Create("NEW.DAT", &f), 0);
  ASSERT_EQ(WriteText(*f, "half a file"), 0);
  ASSERT_EQ(f->Truncate(), 0);
  ASSERT_EQ(WriteText(*f, "whole"), 0);
  ASSERT_EQ(f->Close(), 0);
  EXPECT_EQ(Content(fs(), "NEW.DAT"), "whole");
}

}  // namespace
}  // namespace tw
