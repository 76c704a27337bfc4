/*
 * Builds the shared state on a given file system, clock and console, and supplies the callback
 * that runs while another run holds the board lock. The callback reports once and then polls. With
 * a terminal it sets no time limit; without one it ends the program when the limit from the
 * environment has passed.
 */
#include "frame/state.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "data/board_files.h"
#include "data/runtime_error.h"
#include "data/standard_output.h"

namespace tw {

// The console is kept by reference, so it must be non-null and outlive the State.
State::State(FileSystem* fs_, Clock* clock_, Console* console, std::vector<std::string> args_)
    : fs(fs_),
      clock(clock_),
      con(*console),
      args(std::move(args_)),
      F(fs_, kUserRecordSize),
      H(fs_, kUserRecordSize),
      G(fs_, kRegisterRecordSize),
      I(fs_, kRegisterRecordSize),
      J(fs_, kRegisterRecordSize),
      K(fs_),
      L(fs_) {}

std::string State::ParamStr(std::size_t n) const {
  return n >= 1 && n <= args.size() ? args[n - 1] : std::string();
}

void TODAY(State& s) {
  Date d = s.clock->Today();
  s.YEAR = d.year;
  s.MONTH = d.month;
  s.DAY = d.day;
}

long LockWaitSeconds() {
  const char* value = std::getenv("TWRGSTR_LOCK_WAIT");
  // Nine digits at most keep the result below 1,000,000,000, which fits a 32-bit long.
  if (value == nullptr || *value == '\0' || std::strlen(value) > 9) return kDefaultLockWait;
  long seconds = 0;
  for (const char* p = value; *p; ++p) {
    // One sign, blank or unit rejects the whole value: "60s" gives 600 seconds, not 60.
    if (*p < '0' || *p > '9') return kDefaultLockWait;
    seconds = seconds * 10 + (*p - '0');
  }
  return seconds;
}

namespace {

std::string HolderText(long holder) {
  return holder > 0 ? "process " + std::to_string(holder) : "a process whose number is not known";
}

}  // namespace

BoardLock::Waiting WaitingTo(State& s, std::string what) {
  constexpr int kPollMs = 100;
  const auto start = std::chrono::steady_clock::now();
  // `s` is held by reference and must outlive the callback. The limit is read once, and time
  // counts from the call of WaitingTo, not from the first poll.
  return [&s, what, start, limit = LockWaitSeconds()](bool first) {
    // Asked anew at each poll, so the closing message names the holder of that moment.
    const long holder = s.fs->LockHolder();
    if (first && s.con.has_terminal()) {
      s.con.WriteLn();
      s.con.Write("  Waiting to " + what + ": another twrgstr run is at work...");
      if (holder > 0) {
        s.con.WriteLn();
        s.con.Write("  The lock is held by process " + std::to_string(holder) + ".");
      }
    } else if (first) {
      WriteErrorLine(
          "twrgstr: waiting for another run of twrgstr in this directory to finish, to " + what +
          " (" + HolderText(holder) + " holds " + kLockFile + ")");
    }
    // Unattended, the wait ends: a run stuck behind a lock that is never
    // given back must not keep the next night's runs waiting too.
    if (!s.con.has_terminal() &&
        std::chrono::steady_clock::now() - start >= std::chrono::seconds(limit)) {
      SetDiagnostic("gave up waiting to " + what + " after " + std::to_string(limit) +
                    " seconds: " + HolderText(holder) + " holds the lock " + kLockFile +
                    "; nothing was changed");
      EndProgram(kLockWaitExit);
    }
    s.con.Wait(kPollMs);
  };
}

}  // namespace tw
