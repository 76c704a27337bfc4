// The view's own ways of holding bytes: small files of one content share
// it and part again when one of them changes; large files go to an
// unnamed file on disk in the temporary directory, and so do a change
// log's many lines.
#include "data/overlay_file_system.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "data/change_log.h"
#include "data/clock.h"
#include "support/disk_board.h"
#include "support/mem_file_system.h"
#include "support/program_end.h"

namespace tw {
namespace {

int Put(FileSystem& fs, const std::string& path, const std::string& text) {
  std::unique_ptr<File> f;
  if (int rc = fs.Create(path, &f)) return rc;
  int rc = f->Write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  f->Close();
  return rc;
}

std::string Text(OverlayFileSystem& view, const std::string& path) {
  auto bytes = view.Content(path);
  return bytes ? std::string(bytes->begin(), bytes->end()) : "<none>";
}

// Each step changes one file of several that were written alike; the
// others keep their bytes, the changed one has exactly its new ones.
TEST(OverlayShared, AChangedCopyPartsFromTheOthers) {
  const std::string notice = "Your subscription ends soon.\r\n";
  const std::string big(OverlayFileSystem::Bytes::kSpillSize + 10, 'b');
  struct Step {
    const char* what;
    OpenMode mode;
    std::uint64_t at;
    std::string write;
    std::string want;
  } steps[] = {
      {"rewritten in place", OpenMode::kReadWrite, 0, "Y", "Y" + notice.substr(1)},
      {"appended to", OpenMode::kAppend, 0, "!", notice + "!"},
      {"grown past the heap", OpenMode::kReadWrite, notice.size(), big, notice + big},
  };
  for (const Step& step : steps) {
    MemFileSystem disk;
    disk.MakeDir("notices");
    OverlayFileSystem view(&disk);
    for (const char* path : {"notices/1.BBS", "notices/2.BBS", "notices/3.BBS"}) {
      ASSERT_EQ(Put(view, path, notice), 0) << step.what;
    }
    std::unique_ptr<File> f;
    ASSERT_EQ(view.Open("notices/2.BBS", step.mode, &f), 0) << step.what;
    ASSERT_EQ(f->Seek(step.at), 0);
    ASSERT_EQ(f->Write(reinterpret_cast<const std::uint8_t*>(step.write.data()), step.write.size()),
              0)
        << step.what;
    f->Close();
    EXPECT_EQ(Text(view, "notices/2.BBS"), step.want) << step.what;
    EXPECT_EQ(Text(view, "notices/1.BBS"), notice) << step.what;
    EXPECT_EQ(Text(view, "notices/3.BBS"), notice) << step.what;
    // A file made afresh under a shared one's name starts empty; the
    // others keep theirs.
    ASSERT_EQ(Put(view, "notices/3.BBS", ""), 0);
    EXPECT_EQ(Text(view, "notices/3.BBS"), "") << step.what;
    EXPECT_EQ(Text(view, "notices/1.BBS"), notice) << step.what;
    EXPECT_TRUE(disk.Names().empty()) << step.what;
  }
}

// Two handles on one file: what one writes after the other closed (and
// shared the bytes) is read through both.
TEST(OverlayShared, AnOpenHandleSeesWritesAfterTheBytesWereShared) {
  MemFileSystem disk;
  OverlayFileSystem view(&disk);
  ASSERT_EQ(Put(view, "A.DAT", "abc"), 0);
  ASSERT_EQ(Put(view, "B.DAT", "abc"), 0);
  std::unique_ptr<File> reader, writer;
  ASSERT_EQ(view.Open("A.DAT", OpenMode::kReadOnly, &reader), 0);
  ASSERT_EQ(view.Open("A.DAT", OpenMode::kReadWrite, &writer), 0);
  ASSERT_EQ(writer->Seek(1), 0);
  ASSERT_EQ(writer->Write(reinterpret_cast<const std::uint8_t*>("X"), 1), 0);
  std::uint8_t buf[8];
  std::size_t got = 0;
  ASSERT_EQ(reader->Read(buf, sizeof buf, &got), 0);
  EXPECT_EQ(std::string(buf, buf + got), "aXc");
  EXPECT_EQ(Text(view, "B.DAT"), "abc");
}

// Thousands of names, as a night of notices makes: each keeps its own
// file through erases and creates again, and the lookups, the listing and
// Touched() agree with what was done.
TEST(OverlayNames, ManyNamesEachKeepTheirFile) {
  MemFileSystem disk;
  disk.MakeDir("notices");
  disk.Put("notices/OLD.BBS", "old");
  OverlayFileSystem view(&disk);
  std::map<std::string, std::string> want;  // in the view at the end
  std::vector<std::string> touched = {"notices/OLD.BBS"};
  EXPECT_EQ(Text(view, "notices/OLD.BBS"), "old");
  want["notices/OLD.BBS"] = "old";
  for (int i = 0; i < 5000; ++i) {
    const std::string path =
        i % 2 ? "notices/" + std::to_string(i) + ".BBS" : "F" + std::to_string(i) + ".DAT";
    const std::string text = "notice " + std::to_string(i % 7);
    ASSERT_EQ(Put(view, path, text), 0) << path;
    touched.push_back(path);
    want[path] = text;
    if (i % 5 == 0) {
      ASSERT_EQ(view.Erase(path), 0) << path;
      want.erase(path);
    }
    if (i % 10 == 0) {
      ASSERT_EQ(Put(view, path, "again"), 0) << path;
      want[path] = "again";
    }
  }
  std::sort(touched.begin(), touched.end());
  EXPECT_EQ(view.Touched(), touched);
  // What is read afterwards is left out of the paths met before it.
  const std::size_t met = view.TouchedCount();
  disk.Put("LATER.DAT", "later");
  EXPECT_EQ(Text(view, "LATER.DAT"), "later");
  std::vector<std::string> visited;
  view.ForEachTouched([&](std::string_view p) { visited.emplace_back(p); }, met);
  EXPECT_EQ(visited, touched);
  EXPECT_EQ(view.TouchedCount(), met + 1);
  ASSERT_EQ(disk.Erase("LATER.DAT"), 0);
  std::vector<std::string> listed, want_listed;
  for (const auto& path : touched) {
    const bool in = want.count(path) != 0;
    EXPECT_EQ(view.Exists(path), in) << path;
    EXPECT_EQ(Text(view, path), in ? want[path] : "<none>") << path;
    EXPECT_EQ(view.WasCreated(path), path != "notices/OLD.BBS") << path;
    if (in && path.rfind("notices/", 0) == 0) want_listed.push_back(BaseName(path));
  }
  ASSERT_EQ(view.List("notices", &listed), 0);
  std::sort(listed.begin(), listed.end());
  std::sort(want_listed.begin(), want_listed.end());
  EXPECT_EQ(listed, want_listed);
  EXPECT_EQ(disk.Names(), (std::vector<std::string>{"notices/OLD.BBS"}));
}

// One file met under several spellings of its path: every spelling finds
// it, and Touched() gives the run's first one.
TEST(OverlayNames, EverySpellingFindsTheFileAndTheFirstIsShown) {
  struct Case {
    const char* what;
    std::vector<std::string> steps;  // "put PATH", "open PATH", "move FROM TO", "erase PATH"
    std::map<std::string, std::string> read;  // path in any spelling: content
    std::vector<std::string> touched;
  } cases[] = {
      {"made in one, read in another",
       {"put ./A.DAT", "open A.DAT"},
       {{"A.DAT", "./A.DAT"}, {"./A.DAT", "./A.DAT"}, {".//A.DAT", "./A.DAT"}},
       {"./A.DAT"}},
      {"read underneath first, made again in another",
       {"open sub/C.DAT", "put sub//C.DAT"},
       {{"sub/./C.DAT", "sub//C.DAT"}},
       {"sub/C.DAT"}},
      {"renamed between spellings",
       {"put ./X.DAT", "move X.DAT sub/./Y.DAT"},
       {{"sub/Y.DAT", "./X.DAT"}, {"X.DAT", "<none>"}},
       {"./X.DAT", "sub/./Y.DAT"}},
      {"erased in another spelling and made again",
       {"put sub/D.DAT", "erase ./sub/D.DAT", "put sub//D.DAT"},
       {{"sub/D.DAT", "sub//D.DAT"}},
       {"sub/D.DAT"}},
  };
  for (const Case& c : cases) {
    MemFileSystem disk;
    // The directories under the spellings of them the steps use, as the
    // host knows them.
    for (const char* dir : {"sub", ".", "./sub", "sub/", "sub/."}) disk.MakeDir(dir);
    disk.Put("sub/C.DAT", "below");
    OverlayFileSystem view(&disk);
    for (const std::string& step : c.steps) {
      const std::size_t space = step.find(' ');
      const std::string verb = step.substr(0, space);
      std::string path = step.substr(space + 1), to;
      if (verb == "move") {
        to = path.substr(path.find(' ') + 1);
        path = path.substr(0, path.find(' '));
      }
      std::unique_ptr<File> f;
      // Each file holds the spelling it was written under.
      const int rc = verb == "put"     ? Put(view, path, path)
                     : verb == "open"  ? view.Open(path, OpenMode::kReadOnly, &f)
                     : verb == "move"  ? view.Rename(path, to)
                     : verb == "erase" ? view.Erase(path)
                                       : -1;
      ASSERT_EQ(rc, 0) << c.what << ": " << step;
    }
    for (const auto& [path, text] : c.read) EXPECT_EQ(Text(view, path), text) << c.what;
    EXPECT_EQ(view.Touched(), c.touched) << c.what;
  }
}

// The names of this process's descriptors' files.
std::vector<std::string> OpenFiles() {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    auto target = std::filesystem::read_symlink(e.path(), ec);
    if (!ec) out.push_back(target.string());
  }
  return out;
}

bool AnyIn(const std::vector<std::string>& files, const std::string& dir) {
  for (const auto& f : files) {
    if (f.rfind(dir + "/", 0) == 0) return true;
  }
  return false;
}

// A large file of the view, and a change log's lines past its limit, are
// held in an unnamed file in $TMPDIR, which shows no name for it.
TEST(OverlayDisk, LargeBytesGoToAnUnnamedFileInTheTemporaryDirectory) {
  const std::string dir =
      std::filesystem::temp_directory_path() / ("tw-view-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old ? old : "";
  setenv("TMPDIR", dir.c_str(), 1);
  {
    MemFileSystem disk;
    OverlayFileSystem view(&disk);
    const std::string big(OverlayFileSystem::Bytes::kSpillSize + 1, 'u');
    EXPECT_FALSE(AnyIn(OpenFiles(), dir));
    ASSERT_EQ(Put(view, "TWUSERS.DAT", big), 0);
    EXPECT_TRUE(AnyIn(OpenFiles(), dir));
    EXPECT_EQ(Text(view, "TWUSERS.DAT"), big);
  }
  EXPECT_FALSE(AnyIn(OpenFiles(), dir));
  {
    FixedClock clock;
    ChangeLog log(clock, "expire");
    const std::string line(999, 'l');
    for (std::size_t n = 0; n <= ChangeLog::kSpillSize; n += line.size() + 1) log.Add(line);
    EXPECT_TRUE(AnyIn(OpenFiles(), dir));
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir));
  if (old) {
    setenv("TMPDIR", saved.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  std::filesystem::remove_all(dir);
}

// A large file's temporary file goes once nothing can reach the file: at
// once when no handle is open on it, else when the last one closes,
// which reads it whole until then.
TEST(OverlayDisk, ALargeFileLetGoClosesItsTemporaryFile) {
  const std::string dir =
      std::filesystem::temp_directory_path() / ("tw-let-go-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old ? old : "";
  setenv("TMPDIR", dir.c_str(), 1);
  const std::string big(OverlayFileSystem::Bytes::kSpillSize * 2, 'u');
  struct Case {
    const char* what;
    std::function<int(OverlayFileSystem&)> let_go;
  } cases[] = {
      {"erased", [](OverlayFileSystem& view) { return view.Erase("BIG.DAT"); }},
      {"replaced", [](OverlayFileSystem& view) { return view.Replace("SMALL.DAT", "BIG.DAT"); }},
      {"made afresh", [](OverlayFileSystem& view) { return Put(view, "BIG.DAT", "x"); }},
  };
  for (const Case& c : cases) {
    for (bool held : {false, true}) {
      MemFileSystem disk;
      OverlayFileSystem view(&disk);
      ASSERT_EQ(Put(view, "BIG.DAT", big), 0);
      ASSERT_EQ(Put(view, "SMALL.DAT", "small"), 0);
      // Renamed first: the file's new name holds it, not the old one.
      ASSERT_EQ(view.Rename("BIG.DAT", "MOVED.DAT"), 0);
      ASSERT_EQ(view.Rename("MOVED.DAT", "BIG.DAT"), 0);
      EXPECT_TRUE(AnyIn(OpenFiles(), dir)) << c.what;
      std::unique_ptr<File> f;
      if (held) {
        ASSERT_EQ(view.Open("BIG.DAT", OpenMode::kReadOnly, &f), 0);
      }
      ASSERT_EQ(c.let_go(view), 0) << c.what;
      EXPECT_EQ(AnyIn(OpenFiles(), dir), held) << c.what << (held ? ", held" : "");
      if (held) {
        std::string back(big.size() + 1, '\0');
        std::size_t got = 0;
        ASSERT_EQ(f->Read(reinterpret_cast<std::uint8_t*>(back.data()), back.size(), &got), 0);
        back.resize(got);
        EXPECT_EQ(back, big) << c.what;
        f.reset();
        EXPECT_FALSE(AnyIn(OpenFiles(), dir)) << c.what << ", closed";
      }
    }
  }
  if (old) {
    setenv("TMPDIR", saved.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tw

namespace tw {
namespace {

// A directory passed through is the one underneath: what is made in it is
// not the view's. Any other directory keeps its names in the view.
TEST(OverlayNames, APassedDirectoryIsTheOneUnderneath) {
  MemFileSystem disk;
  disk.MakeDir("counted");
  disk.MakeDir("kept");
  OverlayFileSystem view(&disk);
  view.PassThrough("./counted/");
  for (const char* dir : {"counted", "kept"}) {
    std::unique_ptr<Directory> d;
    ASSERT_EQ(view.OpenDirectory(dir, &d), 0) << dir;
    std::unique_ptr<File> f;
    ASSERT_EQ(d->Create("1.BBS", &f), 0) << dir;
    ASSERT_EQ(f->Close(), 0);
  }
  EXPECT_EQ(view.Touched(), std::vector<std::string>{"kept/1.BBS"});
  EXPECT_TRUE(disk.Get("counted/1.BBS").has_value());
  EXPECT_FALSE(disk.Get("kept/1.BBS").has_value());
}

}  // namespace
}  // namespace tw

namespace tw {
namespace {

// Creates in an opened directory that the view forgets are refused as any
// other, and when allowed leave nothing behind in the view.
TEST(OverlayNames, ForgottenCreatesAreCheckedAndLeaveNothing) {
  MemFileSystem disk;
  disk.MakeDir("notices");
  disk.MakeDir("notices/5.BBS");
  OverlayFileSystem view(&disk);
  view.ForgetDirectoryCreates();
  std::unique_ptr<Directory> d;
  ASSERT_EQ(view.OpenDirectory("notices", &d), 0);
  std::unique_ptr<File> f;
  EXPECT_EQ(d->Create("5.BBS", &f), 5) << "a directory under the name";
  ASSERT_EQ(d->Create("6.BBS", &f), 0);
  const std::uint8_t text[] = {'h', 'i'};
  EXPECT_EQ(f->Write(text, sizeof text), 0);
  EXPECT_EQ(f->Close(), 0);
  EXPECT_TRUE(view.Touched().empty()) << view.Touched()[0];
  EXPECT_FALSE(view.Exists("notices/6.BBS"));
  EXPECT_FALSE(disk.Get("notices/6.BBS").has_value());
  // The view's own creates by path are kept as always.
  ASSERT_EQ(Put(view, "notices/7.BBS", "kept"), 0);
  EXPECT_EQ(Text(view, "notices/7.BBS"), "kept");
}

std::string ReadAt(File& f, std::uint64_t pos, std::size_t n, int* rc) {
  std::string out(n, '\0');
  std::size_t got = 0;
  *rc = f.Seek(pos);
  if (*rc == 0) *rc = f.Read(reinterpret_cast<std::uint8_t*>(out.data()), n, &got);
  out.resize(got);
  return out;
}

// A file underneath is read there, by count up to the size it had when
// the view first opened it; what the run appends stays in the view. A
// change log of a terabyte (sparse) is appended to and sized without a
// byte of it copied, and a read of it past the limit is refused and
// told, as is a file that shrank under the view; one that grew is read
// no further than it was.
TEST(OverlayBelow, ReadsStopAtTheSizeFirstSeenAndAppendsStayApart) {
  DiskBoard board;
  const std::uint64_t tera = std::uint64_t{1} << 40;
  DiskBoard::Write("TWRGSTR.LOG", std::string("old\n"));
  std::filesystem::resize_file("TWRGSTR.LOG", tera);
  DiskBoard::Write("WARNING.JVB", std::string("Renew now.\r\n"));
  OverlayFileSystem view(PosixFileSystem());
  view.LimitReads(1 << 20);
  std::unique_ptr<File> log;
  ASSERT_EQ(view.Open("TWRGSTR.LOG", OpenMode::kAppend, &log), 0);
  ASSERT_EQ(log->SeekEnd(), 0);
  ASSERT_EQ(log->Write(reinterpret_cast<const std::uint8_t*>("new\n"), 4), 0);
  log->Close();
  // No temporary file holds a copy: every file open is a named one.
  for (const std::string& open : OpenFiles()) {
    EXPECT_EQ(open.find("(deleted)"), std::string::npos) << open;
  }
  std::unique_ptr<File> f;
  ASSERT_EQ(view.Open("TWRGSTR.LOG", OpenMode::kReadOnly, &f), 0);
  std::uint64_t size = 0;
  ASSERT_EQ(f->Size(&size), 0);
  EXPECT_EQ(size, tera + 4);
  int rc = 0;
  EXPECT_EQ(ReadAt(*f, tera, 10, &rc), "new\n");
  EXPECT_EQ(rc, 0);
  bool appended = false;
  EXPECT_TRUE(view.OnlyAppended("TWRGSTR.LOG", &appended));
  EXPECT_TRUE(appended);
  EXPECT_TRUE(view.Refusal().what.empty());
  ReadAt(*f, 0, 4, &rc);
  EXPECT_EQ(rc, 8);
  EXPECT_EQ(view.Refusal().path, "TWRGSTR.LOG");
  EXPECT_EQ(view.Refusal().what, std::to_string(tera) + " bytes, too large to read");
  EXPECT_EQ(std::filesystem::file_size("TWRGSTR.LOG"), tera);

  // Grown after the view opened it: the view's file ends where it did.
  std::unique_ptr<File> warning;
  ASSERT_EQ(view.Open("WARNING.JVB", OpenMode::kReadOnly, &warning), 0);
  DiskBoard::Write("WARNING.JVB", std::string("Renew now.\r\nAnd more.\r\n"));
  EXPECT_EQ(ReadAt(*warning, 0, 100, &rc), "Renew now.\r\n");
  EXPECT_EQ(rc, 0);
  // Shrunk: the bytes it had are not there to read, and that is told.
  DiskBoard::Write("WARNING.JVB", std::string("Renew"));
  ReadAt(*warning, 0, 100, &rc);
  EXPECT_EQ(rc, 100);
  EXPECT_EQ(view.Refusal().path, "TWRGSTR.LOG") << "the first refusal is kept";
  EXPECT_EQ(view.LastReason(), "changed while it was read: 12 bytes when first opened, 5 now");
}

// A write into the bytes underneath copies them into the view once: the
// file there keeps its bytes, the view has the old ones with the new.
TEST(OverlayBelow, ARewriteInPlaceCopiesTheFileOnce) {
  DiskBoard board;
  DiskBoard::Write("REGISTER.DAT", std::string("abcdef"));
  OverlayFileSystem view(PosixFileSystem());
  std::unique_ptr<File> f;
  ASSERT_EQ(view.Open("REGISTER.DAT", OpenMode::kAppend, &f), 0);
  ASSERT_EQ(f->Write(reinterpret_cast<const std::uint8_t*>("gh"), 2), 0);
  f->Close();
  ASSERT_EQ(view.Open("REGISTER.DAT", OpenMode::kReadWrite, &f), 0);
  ASSERT_EQ(f->Seek(2), 0);
  ASSERT_EQ(f->Write(reinterpret_cast<const std::uint8_t*>("CD"), 2), 0);
  f->Close();
  EXPECT_EQ(Text(view, "REGISTER.DAT"), "abCDefgh");
  bool appended = false;
  EXPECT_FALSE(view.OnlyAppended("REGISTER.DAT", &appended));
  const Bytes on_disk = DiskBoard::Read("REGISTER.DAT");
  EXPECT_EQ(std::string(on_disk.begin(), on_disk.end()), "abcdef");
}

}  // namespace
}  // namespace tw
