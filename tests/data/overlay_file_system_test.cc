// The view's own ways of holding bytes: small files of one content share
// it and part again when one of them changes; large files go to an
// unnamed file on disk in the temporary directory, and so do a change
// log's many lines.
#include "data/overlay_file_system.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "data/change_log.h"
#include "data/clock.h"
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

}  // namespace
}  // namespace tw
