// A node of the board as the end-to-end tests need one: it does to the
// user file what a DOS program under the host's emulator does.
//   stand_in_node session FILE RECORD DIR
//     opens FILE for reading and writing (waiting, as any open does, while
//     the file is kept from others), reads user RECORD (0-based), writes
//     its calls counter into DIR/opened.RECORD, waits until DIR/go.RECORD
//     (a FIFO) is opened for writing and closed, writes the record back
//     with one call more through the same handle, closes the file and
//     makes DIR/done.RECORD.
//   stand_in_node size FILE OUT
//     opens FILE (waiting likewise) and writes its size, as the open
//     found it, into OUT.
// Each report is written under a temporary name and renamed, so a test
// that sees the name sees it whole.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr long kRecordSize = 315;
constexpr long kCallsAt = 132;  // TIMESON, little-endian 16 bits

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "stand_in_node: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

void Report(const std::string& path, const std::string& text) {
  const std::string tmp = path + ".tmp";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
      ::close(fd) != 0 || ::rename(tmp.c_str(), path.c_str()) != 0) {
    Die("report " + path);
  }
}

int Session(const char* file, long record, const std::string& dir) {
  const int fd = ::open(file, O_RDWR);
  if (fd < 0) Die(std::string("open ") + file);
  const off_t at = static_cast<off_t>(record * kRecordSize + kCallsAt);
  std::uint8_t calls[2];
  if (::pread(fd, calls, 2, at) != 2) Die("read the record");
  const int value = calls[0] | calls[1] << 8;
  const std::string n = std::to_string(record);
  Report(dir + "/opened." + n, std::to_string(value) + "\n");
  const int go = ::open((dir + "/go." + n).c_str(), O_RDONLY);
  if (go < 0) Die("open go." + n);
  char buf[64];
  while (::read(go, buf, sizeof buf) > 0) {
  }
  ::close(go);
  calls[0] = static_cast<std::uint8_t>((value + 1) & 0xFF);
  calls[1] = static_cast<std::uint8_t>((value + 1) >> 8);
  if (::pwrite(fd, calls, 2, at) != 2) Die("write the record");
  if (::close(fd) != 0) Die("close");
  Report(dir + "/done." + n, "done\n");
  return 0;
}

int Size(const char* file, const std::string& out) {
  const int fd = ::open(file, O_RDONLY);
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0) Die(std::string("open ") + file);
  Report(out, std::to_string(static_cast<long long>(st.st_size)) + "\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "session") == 0) {
    return Session(argv[2], std::atol(argv[3]), argv[4]);
  }
  if (argc == 4 && std::strcmp(argv[1], "size") == 0) return Size(argv[2], argv[3]);
  std::fprintf(stderr, "usage: stand_in_node session FILE RECORD DIR | size FILE OUT\n");
  return 2;
}
