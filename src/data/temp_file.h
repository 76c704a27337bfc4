// Unnamed temporary files, for data of a run that must not stay in
// memory: a change log's lines, a view's large files. They live on disk
// (never in the board directory) and vanish with their descriptor.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tw {

// An unnamed file open for reading and writing, in $TMPDIR when it is set,
// else in /var/tmp, else in /tmp; -1 with errno set when none of them
// gives one.
int UnnamedTempFile();

// All n bytes at `pos`, retried over short transfers and EINTR: 0, or the
// errno of the failure (EIO for a read that meets the end).
int WriteAllAt(int fd, const void* buf, std::size_t n, std::uint64_t pos);
int ReadAllAt(int fd, void* buf, std::size_t n, std::uint64_t pos);

}  // namespace tw
