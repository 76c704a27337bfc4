/*
 * Gives a test a scratch directory tree and runs the program on it inside the test's own process.
 * The constructor moves the process into the new board directory and the destructor moves it back,
 * so relative paths given to Write and Read land on the board in between. Run starts a fresh
 * clock, terminal, console and state each time, so only the files on disk carry over from one run
 * to the next.
 */
#include "support/disk_board.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include "entry/twrgstr.h"
#include "frame/startup.h"

namespace tw {

namespace fs = std::filesystem;

DiskBoard::DiskBoard() {
  char tmpl[] = "/tmp/twdisk.XXXXXX";
  root_ = ::mkdtemp(tmpl);
  fs::create_directory(root_ / "board");
  fs::create_directory(root_ / "outside");
  old_cwd_ = fs::current_path();
  fs::current_path(root_ / "board");
}

DiskBoard::~DiskBoard() {
  // Leaves the tree before it is deleted, so that the process is not left in a directory that no
  // longer exists.
  fs::current_path(old_cwd_);
  // With an error code, remove_all reports a failure there instead of throwing out of a
  // destructor.
  std::error_code ec;
  fs::remove_all(root_, ec);
}

void DiskBoard::Write(const fs::path& path, const Bytes& data) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

void DiskBoard::Write(const fs::path& path, const std::string& data) {
  Write(path, Bytes(data.begin(), data.end()));
}

Bytes DiskBoard::Read(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

std::map<std::string, Bytes> DiskBoard::Snapshot(const fs::path& dir) {
  std::map<std::string, Bytes> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    std::string rel = fs::relative(e.path(), dir).string();
    // Links are tested first because is_regular_file follows them: a link to a file would
    // otherwise be listed as that file.
    if (e.is_symlink()) {
      files[rel + " -> " + fs::read_symlink(e.path()).string()] = {};
    } else if (e.is_regular_file()) {
      files[rel] = Read(e.path());
    } else {
      files[rel + (e.is_directory() ? "/" : " (special)")] = {};
    }
  }
  return files;
}

ProgramEnd DiskBoard::Run(const std::vector<std::string>& args, const std::string& keys) {
  FixedClock clock{Date{2026, 12, 22, 2}};
  HeadlessTerminal term;
  term.Type(keys);
  std::FILE* out = std::tmpfile();
  const bool console = !IsEventMode(args);
  Console con(console ? &term : nullptr, out);
  State state(PosixFileSystem(), &clock, &con, args);
  ProgramEnd end = RunToEnd([&] {
    try {
      TWRGSTR(state);
    } catch (const OutOfKeys&) {
      // Running out of keys becomes a program end with code -2, so a test sees a result and not a
      // stray exception.
      throw ProgramEnd{-2, "waiting for a key", ""};
    }
  });
  std::fclose(out);
  PosixFileSystem()->Unlock();
  return end;
}

}  // namespace tw
