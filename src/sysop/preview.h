// twrgstr --preview [--date YYYY-MM-DD] [--level N] [DIR]: what tonight's
// "/E N DIR" would do, found by running the real expiry run on a view of
// the board that keeps every write in memory.
#pragma once

#include <string>
#include <vector>

#include "data/clock.h"
#include "data/overlay_file_system.h"
#include "sysop/option.h"

namespace tw {

int RunPreview(const OptionArgs& args, const OptionContext& cx);

struct PreviewRun {
  std::string console;     // what the run prints, line by line
  int code = 0;            // 0, or the runtime error number it stops with
  std::string error;       // the runtime error line, "" for none
  std::string diagnostic;  // its line for standard error, "" for none
};

// Start-up and the expiry run with these event arguments ("/E" first), on
// `view`, on the day `today`. Afterwards `view` holds the files as the run
// would leave them.
PreviewRun RunOnView(OverlayFileSystem& view, const Date& today,
                     const std::vector<std::string>& event_args);

}  // namespace tw
