// The program-wide state that every procedure shares: record buffers,
// dates, counters, the seven file handles, and the platform they run on.
// A test builds a fresh State on a test file system, clock and terminal
// and runs a whole command on it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "data/clock.h"
#include "data/datetime.h"
#include "data/file_system.h"
#include "data/guards.h"
#include "data/record_file.h"
#include "data/records.h"
#include "screen/console.h"

namespace tw {

struct State {
  State(FileSystem* fs, Clock* clock, Console* console, std::vector<std::string> args = {});

  FileSystem* fs;
  Clock* clock;
  Console& con;
  // The command-line arguments as DOS split them (see SplitCommandTail).
  std::vector<std::string> args;

  USERS TWUSERS;
  REGISTRATION TWREGISTER;
  REGISTRATION TWREG;
  DATETIME STARTDATE;
  DATETIME ENDDATE;
  DATETIME NOTICEDATE;
  std::uint16_t YEAR = 0, MONTH = 0, DAY = 0;
  std::int16_t NEWSECLEVELI = 0;
  // A user number counts past 32,767 on a large board: notice files are
  // named by it, and a wrapped number would name another user's file.
  std::int32_t INCREMENT = 0;
  std::int16_t USERNUM = 0;
  std::uint8_t SELECTION = 0;
  PString<255> USERNAME;

  // The event run's notice directory, held open from its pre-flight on:
  // every notice of the run is made in what was opened then.
  std::unique_ptr<Directory> notices;
  // The warning text's size as the event run's pre-flight checked it:
  // the notices read that many bytes of it, no more (see WarningSize).
  std::optional<std::uint64_t> warning_size;

  // The live files (F the user file, G the register), the start-up copy
  // (H) and the event run's two lists (I run-out, J notify), bound at
  // start-up and kept under those names: what crosses phases is a list's
  // name, never an open handle or its position. A replace cycle reads its
  // backup through a handle of its own, named for the file.
  RecordHandle F, H, G, I, J;
  TextHandle K, L;

  // Argument n (1-based), "" when there are fewer.
  std::string ParamStr(std::size_t n) const;
};

// today: YEAR, MONTH and DAY from the clock (the weekday is not kept:
// nothing reads it).
void TODAY(State& s);

// How a command or the event run waits for the board lock that another
// run holds: it says so once, on the screen or, without a terminal, on
// standard error, naming `what` it waits to do and the process that holds
// the lock, and the break key still ends the program. Without a terminal
// (the event run, --recover) the wait ends after LockWaitSeconds() with
// exit code kLockWaitExit and a line on standard error naming the holder.
BoardLock::Waiting WaitingTo(State& s, std::string what);

// The longest wait without a terminal: TWRGSTR_LOCK_WAIT (whole seconds;
// 0 gives up at once) or else ten minutes.
inline constexpr long kDefaultLockWait = 600;
long LockWaitSeconds();
// Given up waiting for the lock; nothing was changed. No runtime error
// number: the sysop tells it from a stop by its code alone.
inline constexpr int kLockWaitExit = 75;

}  // namespace tw
