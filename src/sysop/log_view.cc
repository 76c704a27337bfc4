#include "sysop/log_view.h"

namespace tw {

int RunLogView(const OptionArgs&, const OptionContext& cx) {
  return OptionFail(cx, "--log: not yet");
}

}  // namespace tw
