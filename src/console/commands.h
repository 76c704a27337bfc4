// The sysop console's commands. Each runs in the menu window on the user
// in TWUSERS, opens and closes the files it needs, and returns with
// TWUSERS holding the record to show next; EXITROUTINE returns only on N.
#pragma once

#include "frame/state.h"

namespace tw {

// Find User: the capitalising name editor, then the first exact match.
void FINDUSER(State& s);
// Go to User #: the record at a typed position.
void FINDUSERNUM(State& s);
// Subscribe User: new level and start date today, new entry in front.
void SUBSCRIBEUSER(State& s);
// Change Subscription: new level, start kept, the user's entries replaced.
void CHANGESUB(State& s);
// Kill Subscription: the user's entries dropped, start date 0, new level.
void KILLSUB(State& s);
// "Exit to Dos?": Y ends the program with exit code 0, N returns.
void EXITROUTINE(State& s);

}  // namespace tw
