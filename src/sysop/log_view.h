// twrgstr --log [N]: the last N lines of the change log (all by default).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sysop/option.h"

namespace tw {

int RunLogView(const OptionArgs& args, const OptionContext& cx);

// The program's lines are a few hundred bytes; a longer one is no line of
// the log and is not held in memory.
inline constexpr std::size_t kLongestLogLine = 64 * 1024;

// Calls f with each line of `file` from where it stands, read in blocks:
// a line longer than kLongestLogLine is none of the program's and is
// passed over, a last line without its LF counts. A failed read ends it.
template <typename F>
void ForEachLogLine(File& file, F f) {
  std::vector<std::uint8_t> block(64 * 1024);
  std::string line;
  bool too_long = false;
  std::size_t got = 0;
  while (file.Read(block.data(), block.size(), &got) == 0 && got > 0) {
    for (std::size_t i = 0; i < got; ++i) {
      if (block[i] == '\n') {
        if (!too_long) f(line);
        line.clear();
        too_long = false;
      } else if (line.size() == kLongestLogLine) {
        too_long = true;
      } else {
        line += static_cast<char>(block[i]);
      }
    }
    if (got < block.size()) break;
  }
  if (!too_long && !line.empty()) f(line);
}

// A line of the log as the sysop is shown it: one of the program's own
// as it stands, any other after "? " with every byte that is no UTF-8 of
// a printable character as \xHH.
std::string ShownLogLine(std::string_view line);

}  // namespace tw
