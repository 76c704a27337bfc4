// The start-up both modes begin with: colours, the start-up copy of the
// user file and the handle bindings; and how the command line is read.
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

}  // namespace tw
