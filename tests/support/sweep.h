// Fault and crash sweeps: run one scenario again and again on a fresh
// board, failing the n-th file operation of a kind, or crashing after the
// n-th operation, and check after each run that nothing was lost.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/mem_file_system.h"

namespace tw {

struct Scenario {
  std::string name;
  // Makes the board and scripts the keys on a fresh harness.
  std::function<void(Harness&)> setup;
  // Runs the command or the whole mode.
  std::function<void(Harness&)> run;
  // Each record file with its backup names: {"TWUSERS.DAT", "TWUSERS.JVB"}.
  std::vector<std::vector<std::string>> files;
  // How the harness is made: a terminal (console mode) or line mode, and
  // the command-line arguments.
  bool with_terminal = true;
  std::vector<std::string> args = {};
};

// The contents each record file may hold after any stop: the content it
// had whenever no backup of it existed during an undisturbed run (before,
// between and after the replace cycles).
using ValidStates = std::map<std::string, std::set<Bytes>>;

struct Recording {
  ValidStates valid;
  std::map<FsOp, int> ops;  // operations of each kind in an undisturbed run
  int total_ops = 0;
};
Recording Record(const Scenario& s);

// "" when every record file has a complete valid copy under its live or a
// backup name; otherwise what is missing.
std::string LostData(const MemFileSystem& fs, const Scenario& s, const ValidStates& valid);

struct FaultKind {
  const char* name;
  FsOp op;
  int code;
};
// The failures the sweep injects.
extern const FaultKind kFaultKinds[7];

// Fails the n-th operation of `kind` (and, with `persist`, every later one)
// for every n; returns the failures found, one line each.
std::vector<std::string> FaultSweep(const Scenario& s, const FaultKind& kind, bool persist);
// Crashes after every operation; returns the failures found.
std::vector<std::string> CrashSweep(const Scenario& s);

}  // namespace tw
