#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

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
  std::filesystem::create_directory("notices");
  Write("notices/12.bbs", "old");
  EXPECT_EQ(ResolveName(fs(), "TWUSERS.DAT"), "twusers.dat");
  EXPECT_EQ(ResolveName(fs(), "notices/12.BBS"), "notices/12.bbs");
  EXPECT_EQ(ResolveName(fs(), "REGISTER.DAT"), "REGISTER.DAT");
  Write("TWUSERS.DAT", "y");
  EXPECT_EQ(ResolveName(fs(), "TWUSERS.DAT"), "TWUSERS.DAT");  // the exact name wins
}

TEST_F(PosixFs, CopiesPermissionsToTheNewFile) {
  Write("OLD", "o");
  ::chmod("OLD", 0640);
  Write("NEW", "n");
  fs().CopyPermissions("OLD", "NEW");
  struct stat st;
  ASSERT_EQ(::stat("NEW", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

}  // namespace
}  // namespace tw
