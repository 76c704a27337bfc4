// twrgstr --log [N]: the last N lines of the change log (all by default).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/change_log.h"
#include "frame/option.h"

namespace tw {

int RunLogView(const OptionArgs& args, const OptionContext& cx);

// A line of the log as the sysop is shown it: one of the program's own
// as it stands, any other after "? " with every byte that is no UTF-8 of
// a printable character as \xHH.
std::string ShownLogLine(std::string_view line);

}  // namespace tw
