/*
 * Opens nameless scratch files through O_TMPFILE and moves whole buffers at explicit offsets, so
 * the descriptor's own file position is neither used nor moved.
 */
#include "data/temp_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace tw {

int UnnamedTempFile() {
#ifdef O_TMPFILE
  const char* dirs[] = {std::getenv("TMPDIR"), "/var/tmp", "/tmp"};
  int error = ENOENT;
  for (const char* dir : dirs) {
    if (dir == nullptr || *dir == '\0') continue;
    int fd = ::open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    error = errno;
  }
  // The caller sees the failure of the last directory tried, /tmp.
  errno = error;
#else
  errno = ENOSYS;
#endif
  return -1;
}

int WriteAllAt(int fd, const void* buf, std::size_t n, std::uint64_t pos) {
  const auto* p = static_cast<const unsigned char*>(buf);
  std::size_t done = 0;
  while (done < n) {
    ssize_t put = ::pwrite(fd, p + done, n - done, static_cast<off_t>(pos + done));
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return errno;
    // A zero count sets no errno; without this return the loop could spin forever.
    if (put == 0) return ENOSPC;
    done += static_cast<std::size_t>(put);
  }
  return 0;
}

int ReadAllAt(int fd, void* buf, std::size_t n, std::uint64_t pos) {
  auto* p = static_cast<unsigned char*>(buf);
  std::size_t done = 0;
  while (done < n) {
    ssize_t got = ::pread(fd, p + done, n - done, static_cast<off_t>(pos + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    // With n = 10 and 6 bytes left, the second pread gives 0: EIO, the 6 bytes already in buf.
    if (got == 0) return EIO;
    done += static_cast<std::size_t>(got);
  }
  return 0;
}

}  // namespace tw
