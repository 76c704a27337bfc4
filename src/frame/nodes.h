// How a change waits for the board's nodes (see data/nodes.h). Each
// console command and the event run call WaitForNodes once, before their
// first change of a record file: it returns once no other process has
// TWUSERS.DAT or REGISTER.DAT open.
#pragma once

#include <string>

#include "frame/state.h"

namespace tw {

// At the console the wait is shown on the screen, naming what holds which
// file, and lasts until the file is closed or the break key ends the
// program. Without a terminal (the event run) it is said once on standard
// error and lasts at most NodeWaitSeconds(s); then the program ends with
// kNodeWaitExit and a line naming the holder, nothing changed. `what` is
// what waits: "subscribe", "run the expiry event".
// True when it had to wait: the files may have changed meanwhile.
bool WaitForNodes(State& s, const std::string& what, Loc loc = Loc::current());

// The longest wait without a terminal: "/W:SECONDS" among the event run's
// arguments after its directory, else TWRGSTR_NODE_WAIT (whole seconds; 0
// gives up at once), else a quarter of an hour: long enough for most
// callers of a quiet hour to log off, and with the wait for the lock
// still within what a timer gives a nightly run.
inline constexpr long kDefaultNodeWait = 900;
long NodeWaitSeconds(const State& s);
// Given up waiting for a node; nothing was changed. No runtime error
// number, as for the lock among runs.
inline constexpr int kNodeWaitExit = 76;

}  // namespace tw
