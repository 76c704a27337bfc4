// Break and termination signals. SIGINT (the break key when the terminal
// is not in raw mode), SIGTERM and SIGHUP are only recorded; the console
// acts on them at its next write or key read, never inside a file
// operation. SIGPIPE is ignored: console writes never fail.
#pragma once

namespace tw {

void InstallSignalHandlers();
// The signal recorded and not yet acted on, or 0.
int PendingSignal();
void ClearPendingSignal();

}  // namespace tw
