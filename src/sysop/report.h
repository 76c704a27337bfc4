// twrgstr --report [--csv | --json] [--date YYYY-MM-DD] [--sort KEY]
// [--status LIST] [--no-pager] [--level N] [DIR]: every subscription of
// the board in the current directory, at a glance, and what the expiry
// run on that day does to each user.
#pragma once

#include "frame/option.h"
#include "sysop/pager.h"

namespace tw {

int RunReport(const OptionArgs& args, const OptionContext& cx);
// The same, its output on `screen` (fitted and paged on a terminal).
int RunReportOn(const OptionArgs& args, const OptionContext& cx, const OutputScreen& screen);

}  // namespace tw
