// twrgstr --user N|NAME [--date YYYY-MM-DD] [--json]: one user at a
// glance: the record, the subscription as the report judges it, what the
// expiry run on that day does to it, every register entry of the name
// and the user's lines of the change log.
#pragma once

#include "frame/option.h"

namespace tw {

int RunUserView(const OptionArgs& args, const OptionContext& cx);

}  // namespace tw
