// Recovery after a stop or a crash: the board is judged from the intent of
// the change that was interrupted (data/intent.h) and from what the files
// hold, never from their sizes alone, and brought to a whole state by
// finishing the change exactly as an uninterrupted one ends. `--check`
// prints the plan; `twrgstr --recover` prints each step and carries it out.
// Every step is durable and safe to repeat: the plan of a recovery cut
// short is made afresh from what it left, and ends the same.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "frame/state.h"
#include "sysop/option.h"

namespace tw {

struct RecoveryStep {
  // The step as a sysop reads it: a shell command where one does it
  // ("mv -f TWUSERS.JVB twusers.dat"), else what the program does.
  std::string text;
  std::function<void(State&)> run;
};

struct RecoveryPlan {
  // What was found, in one line: "a subscribe of "Ann" was interrupted".
  std::string account;
  std::vector<RecoveryStep> steps;
  // Why the board cannot be judged safely; when there are any, nothing
  // is done and the steps are empty.
  std::vector<std::string> refusals;
  bool empty() const { return steps.empty() && refusals.empty(); }
};

// The plan for the board in the current directory of `fs`. Reads only.
RecoveryPlan PlanRecovery(FileSystem& fs);

// twrgstr --recover: takes the lock among runs, then carries the plan out
// step by step. Exit 0 when the board is whole, 1 when it cannot be
// judged (nothing touched); a failed step is the runtime error stop.
int RunRecover(const OptionArgs& args, const OptionContext& cx);

}  // namespace tw
