// iofloor: the least file work an expiry run on a board could do, timed as
// a process of its own beside the real run. In the board's directory it
// reads TWUSERS.DAT and REGISTER.DAT once in large blocks, writes each once
// under a new name (TWUSERS.FLR, REGISTER.FLR) and forces it and the
// directory to disk, then writes N files of WARNING.JVB's size into DIR
// and forces them with one syncfs.
//   iofloor DIR N
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "data/board_files.h"

namespace {

[[noreturn]] void Die(const std::string& what) {
  std::perror(what.c_str());
  std::exit(1);
}

std::vector<char> ReadAll(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) Die(path);
  std::vector<char> data;
  char block[64 * 1024];
  for (ssize_t n; (n = ::read(fd, block, sizeof block)) > 0;)
    data.insert(data.end(), block, block + n);
  ::close(fd);
  return data;
}

void WriteAll(const std::string& path, const std::vector<char>& data, bool sync) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) Die(path);
  for (std::size_t done = 0; done < data.size();) {
    std::size_t n = std::min<std::size_t>(64 * 1024, data.size() - done);
    ssize_t w = ::write(fd, data.data() + done, n);
    if (w <= 0) Die(path);
    done += static_cast<std::size_t>(w);
  }
  if (sync && ::fsync(fd) != 0) Die(path);
  ::close(fd);
}

void SyncDir(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0 || ::fsync(fd) != 0) Die(dir);
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: iofloor DIR N   (run in the board's directory)\n", stderr);
    return 2;
  }
  const std::string dir = argv[1];
  const int n = std::atoi(argv[2]);
  for (const char* name : {tw::kUserFile, tw::kRegisterFile}) {
    const std::string stem(name, std::string_view(name).find('.'));
    WriteAll(stem + ".FLR", ReadAll(name), true);
  }
  SyncDir(".");
  const std::vector<char> text = ReadAll(tw::kWarningFile);
  for (int i = 1; i <= n; ++i) WriteAll(dir + "/" + std::to_string(i) + ".BBS", text, false);
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0 || ::syncfs(fd) != 0) Die(dir);
  ::close(fd);
  return 0;
}
