// A board on the real file system: a scratch directory that becomes the
// current one, and the whole program run in-process on it, as the real
// binary would run, with a fixed clock and a headless terminal.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/program_end.h"

namespace tw {

class DiskBoard {
 public:
  // Makes root/board (the current directory while alive) and root/outside.
  DiskBoard();
  ~DiskBoard();
  DiskBoard(const DiskBoard&) = delete;
  DiskBoard& operator=(const DiskBoard&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path outside() const { return root_ / "outside"; }

  static void Write(const std::filesystem::path& path, const Bytes& data);
  static void Write(const std::filesystem::path& path, const std::string& data);
  static Bytes Read(const std::filesystem::path& path);
  // Every regular file under `dir` with its bytes, by path relative to it.
  static std::map<std::string, Bytes> Snapshot(const std::filesystem::path& dir);

  // The whole program: start-up, then the mode that `args` choose. In
  // console mode the keys are typed first; the program must end on them.
  ProgramEnd Run(const std::vector<std::string>& args, const std::string& keys = "");

 private:
  std::filesystem::path root_;
  std::filesystem::path old_cwd_;
};

}  // namespace tw
