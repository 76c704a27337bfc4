// twrgstr --help and --version.
#pragma once

#include "frame/option.h"

namespace tw {

int RunHelp(const OptionArgs& args, const OptionContext& cx);
int RunVersion(const OptionArgs& args, const OptionContext& cx);

// The version of the build, from the project's version number.
const char* ProgramVersion();

}  // namespace tw
