#include "data/standard_output.h"

#include <cstdio>

namespace tw {
namespace {
// The C library ignores the size asked for when it allocates the buffer
// itself, and takes the file's block size instead (4 KB on a pipe).
char g_block[kOutputBlock];
}  // namespace

void UseBlockOutput() { std::setvbuf(stdout, g_block, _IOFBF, sizeof g_block); }

void FlushStandardOutput() { std::fflush(stdout); }

void WriteErrorLine(std::string_view line) {
  FlushStandardOutput();
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace tw
