/*
 * Passes the same State on to whichever mode IsEventMode picks from its args.
 */
#include "entry/twrgstr.h"

#include "console/local.h"
#include "entry/twrgstr.h"
#include "event/event.h"
#include "frame/startup.h"

namespace tw {

void TWRGSTR(State& s) {
  if (IsEventMode(s.args)) {
    EventMode(s);
  } else {
    ConsoleMode(s);
  }
}

}  // namespace tw
