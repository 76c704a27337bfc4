// The entry: console set-up, the start-up copy of the user file, the
// handle bindings and the choice of mode.
#pragma once

#include <string>
#include <vector>

#include "frame/state.h"

namespace tw {

// The command tail as DOS builds it: the arguments after the program name
// joined with single blanks and cut to 127 characters.
std::string CommandTail(const std::vector<std::string>& argv_after_name);
// Maximal runs of characters above code 32; no quoting, no escapes.
std::vector<std::string> SplitCommandTail(std::string_view tail);

// Argument 1 is exactly "/E" or "/e".
bool IsEventMode(const std::vector<std::string>& args);

// Start-up steps 2 to 7: colours, clear, USERBACK.JVB, bindings.
void STARTUP(State& s);

// The whole program after the console exists: start-up, then exactly one
// mode. Returns only when event mode has finished (exit code 0 follows);
// console mode ends the process itself.
void TWRGSTR(State& s);

// The two modes; each lives in its own subsystem.
void LOCAL(State& s);
void EVENT(State& s);

}  // namespace tw
