// twrgstr --log [N]: the last N lines of the change log (all by default).
#pragma once

#include "sysop/option.h"

namespace tw {

int RunLogView(const OptionArgs& args, const OptionContext& cx);

}  // namespace tw
