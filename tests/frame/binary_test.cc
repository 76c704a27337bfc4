// Runs the real program in a scratch directory.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace {

namespace fs = std::filesystem;

struct Result {
  // The exit status, or -1 if the program did not exit normally, for instance when a signal ended
  // it.
  int code;
  std::string out;
};

class Binary : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to be a writable array, since mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/twbin.XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The shell changes directory first, so the program finds its files by relative name. Only
  // standard output is returned; standard error goes to stderr.txt, which each call overwrites.
  Result Run(const std::string& args, const std::string& prefix = "") {
    std::string cmd = "cd '" + dir_ + "' && " + prefix + " '" + TW_BINARY + "' " + args +
                      " </dev/null 2>stderr.txt";
    Result r{-1, ""};
    FILE* p = popen(cmd.c_str(), "r");
    char buf[512];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    // Reached only after reading to end of file, so the program cannot block on a full pipe while
    // pclose waits for it.
    int status = pclose(p);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
  }
  // A file that cannot be opened reads as an empty string.
  std::string Read(const std::string& name) {
    std::ifstream f(dir_ + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  std::string dir_;
};

TEST_F(Binary, MissingUserFileIsRuntimeError2AndTouchesNothing) {
  std::ofstream(dir_ + "/USERBACK.JVB") << "old copy";
  Result r = Run("/E 10 notices");
  EXPECT_EQ(r.code, 2);
  EXPECT_TRUE(
      std::regex_match(r.out, std::regex("Runtime error 002 at [0-9A-F]{4}:[0-9A-F]{4}\\.\n")))
      << r.out;
  EXPECT_EQ(Read("stderr.txt"), "twrgstr: cannot open TWUSERS.DAT: No such file or directory\n");
  EXPECT_EQ(Read("USERBACK.JVB"), "old copy");
  // The place is the same on every run.
  EXPECT_EQ(Run("/E 10 notices").out, r.out);
}

TEST_F(Binary, ConsoleModeWithoutATerminalTouchesNoFile) {
  // setsid gives the program a session without a controlling terminal, even when the tests are
  // started from one; -w waits and hands on its exit status.
  Result r = Run("", "setsid -w");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(Read("stderr.txt").find("terminal"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ + "/USERBACK.JVB"));
}

}  // namespace
