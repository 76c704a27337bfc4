// The whole program once its platform exists: exactly one mode, picked
// from the command line. The entry room is the only one that knows every
// mode and option.
#pragma once

#include "frame/state.h"

namespace tw {

// Event mode for "/E" (or "/e") as the first argument, console mode for
// anything else. Returns only when event mode has finished (exit code 0
// follows); console mode ends the process itself.
void TWRGSTR(State& s);

}  // namespace tw
