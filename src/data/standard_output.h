// Standard output of the unattended run goes out in blocks. The run prints
// a line per user; written one by one, the lines cost a system call each,
// which on a large board is most of the run's time. Kept in a block
// instead, they must still reach a reader in the order they were printed
// among the lines of standard error, so whatever writes to standard error,
// waits (for the lock, for a key) or ends first calls FlushStandardOutput.
#pragma once

#include <cstddef>
#include <string_view>

namespace tw {

// The block standard output is written in once UseBlockOutput has run.
inline constexpr std::size_t kOutputBlock = 64 * 1024;

// Makes standard output write in blocks of kOutputBlock bytes. Call it
// before anything is written there.
void UseBlockOutput();

// Writes out what standard output holds. Call it before a line on
// standard error and before any wait, so a reader sees the lines in the
// order the program wrote them.
void FlushStandardOutput();

// A line for standard error: standard output is written out first, then
// `line` and a line end.
void WriteErrorLine(std::string_view line);

}  // namespace tw
