// twrgstr --preview [--date YYYY-MM-DD] [--level N] [DIR]: what tonight's
// "/E N DIR" would do, found by running the real expiry run on a view of
// the board that keeps every write in memory.
#pragma once

#include "frame/option.h"
#include "sysop/forecast.h"

namespace tw {

int RunPreview(const OptionArgs& args, const OptionContext& cx);

}  // namespace tw
