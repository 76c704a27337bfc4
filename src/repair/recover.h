// Recovery after a stop or a crash: the board is judged from the intent of
// the change that was interrupted (data/intent.h) and from what the files
// hold, never from their sizes alone, and brought to a whole state by
// finishing the change exactly as an uninterrupted one ends. `--check`
// prints the plan; `twrgstr --recover` prints each step and carries it out.
// Every step is durable and safe to repeat: the plan of a recovery cut
// short is made afresh from what it left, and ends the same.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "frame/option.h"
#include "frame/state.h"
#include "repair/steps.h"

namespace tw {

struct RecoveryPlan {
  // What was found, in one line: "a subscribe of "Ann" was interrupted".
  std::string account;
  std::vector<RecoveryStep> steps;
  // Why the board cannot be judged safely; when there are any, nothing
  // is done and the steps are empty.
  std::vector<std::string> refusals;
  // When the notices of an interrupted run wait for the sysop to name
  // their directory: why, and the command that writes them. The steps
  // then end before the notices, and the intent stays.
  std::string held;
  std::string held_command;
  bool empty() const { return steps.empty() && refusals.empty() && held.empty(); }
};

// What the sysop said: the notice directory of an interrupted run (the DIR
// of `twrgstr --recover DIR`), when given. The intent's own directory is
// a path in a file the host can write: it is used as it stands only by
// the board directory's owner, and otherwise only when it agrees with
// the sysop's.
struct RecoverRequest {
  std::optional<std::string> notice_dir;
};

// The plan for the board in the current directory of `fs`. Reads only.
RecoveryPlan PlanRecovery(FileSystem& fs, const RecoverRequest& request = {});

// twrgstr --recover [DIR]: takes the lock among runs, then carries the
// plan out step by step. Exit 0 when the board is whole, 1 when it cannot
// be judged (nothing touched) or its notices wait for DIR (all else
// done); a failed step is the runtime error stop.
int RunRecover(const OptionArgs& args, const OptionContext& cx);

}  // namespace tw
