// twrgstr --log [N]: the last N lines of the change log (all by default).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "sysop/option.h"

namespace tw {

int RunLogView(const OptionArgs& args, const OptionContext& cx);

// The program's lines are a few hundred bytes; a longer one is no line of
// the log and is not held in memory.
inline constexpr std::size_t kLongestLogLine = 64 * 1024;

// A line of the log as the sysop is shown it: one of the program's own
// as it stands, any other after "? " with every byte that is no UTF-8 of
// a printable character as \xHH.
std::string ShownLogLine(std::string_view line);

}  // namespace tw
