// The sysop screen: the frame, the two panels of the user in TWUSERS and
// the menu.
#pragma once

#include "frame/state.h"

namespace tw {

// The whole screen from TWUSERS, with REGISTER.DAT scanned afresh for the
// end of the subscription; the menu window is current afterwards.
void FullRedraw(State& s);

// Clears the current window (the menu window) and writes the menu; the
// cursor ends after the prompt.
void WriteMenu(State& s);

}  // namespace tw
