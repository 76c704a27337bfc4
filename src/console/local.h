// Console mode: the sysop's full-screen console on the board.
#pragma once

#include "frame/state.h"

namespace tw {

// The whole mode: the start-up copy under the lock among runs, then the
// console until the sysop leaves; it ends the process itself.
void ConsoleMode(State& s);

// The console after start-up: the first user shown, then the menu loop.
void LOCAL(State& s);

}  // namespace tw
