// twrgstr --report [--csv | --json] [--date YYYY-MM-DD]: every
// subscription of the board in the current directory, at a glance.
#pragma once

#include "sysop/option.h"

namespace tw {

int RunReport(const OptionArgs& args, const OptionContext& cx);

}  // namespace tw
