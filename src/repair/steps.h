// The steps that a repair of the board is made of, as the sysop reads them
// and as they are carried out: recovery and the finish of an interrupted
// undo print and run the same ones.
#pragma once

#include <functional>
#include <string>

#include "frame/state.h"

namespace tw {

struct RecoveryStep {
  // The step as a sysop reads it: a shell command where one does it
  // ("mv -f TWUSERS.JVB twusers.dat"), else what the program does.
  std::string text;
  std::function<void(State&)> run;
};

// The backup, the complete old content, renamed over the live file's own
// spelling in one step; the board directory synced after it.
RecoveryStep PutBackStep(const std::string& backup, const std::string& live,
                         const std::string& why);
// The file erased; the board directory synced after it.
RecoveryStep RemoveStep(const std::string& path, const std::string& why);

}  // namespace tw
