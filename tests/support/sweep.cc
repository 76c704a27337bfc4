/*
 * Replays a scenario while a hook before each file operation counts it, fails it or throws. Record
 * first runs it undisturbed, to learn how many operations there are and which contents count as
 * complete. FaultSweep and CrashSweep then repeat the run on a new Harness for each operation
 * number, and LostData compares what is left with the recorded contents. The replays only line up
 * if the scenario repeats the same operations each time.
 */
#include "support/sweep.h"

#include <regex>

#include "support/program_end.h"

namespace tw {

const FaultKind kFaultKinds[7] = {
    {"no space on write", FsOp::kWrite, 101}, {"I/O error on read", FsOp::kRead, 161},
    {"denied open", FsOp::kOpen, 5},          {"denied create", FsOp::kCreate, 5},
    {"existing target", FsOp::kRename, 5},    {"failed fsync", FsOp::kSync, 160},
    {"failed erase", FsOp::kErase, 5},
};

namespace {

// Neither RunToEnd nor RunOnce catches this type, so it reaches CrashSweep.
struct Crash {};

void Snapshot(const MemFileSystem& fs, const Scenario& s, ValidStates* valid) {
  for (const auto& group : s.files) {
    bool backup = false;
    for (std::size_t i = 1; i < group.size(); ++i) backup |= fs.Has(group[i]);
    if (!backup) {
      if (auto b = fs.Get(group[0])) (*valid)[group[0]].insert(*b);
    }
  }
}

// Runs the scenario on a fresh harness; OutOfKeys and the program's end
// both count as the end of the run.
template <typename Hook>
ProgramEnd RunOnce(const Scenario& s, Harness& h, Hook hook) {
  // Setup comes before the hook, so its own file operations are neither counted nor failed.
  s.setup(h);
  h.fs.before_op = hook;
  // Stays -1 when the keys run out, which FaultSweep then reports because it equals no fault code.
  ProgramEnd end{-1, ""};
  try {
    end = RunToEnd([&] { s.run(h); });
  } catch (const OutOfKeys&) {
  }
  h.fs.before_op = nullptr;
  return end;
}

}  // namespace

Recording Record(const Scenario& s) {
  Recording r;
  Harness h(s.with_terminal, s.args);
  RunOnce(s, h, [&](FsOp op, const std::string&) {
    Snapshot(h.fs, s, &r.valid);
    ++r.ops[op];
    ++r.total_ops;
    return 0;
  });
  Snapshot(h.fs, s, &r.valid);
  return r;
}

std::string LostData(const MemFileSystem& fs, const Scenario& s, const ValidStates& valid) {
  std::string lost;
  for (const auto& group : s.files) {
    // at() throws if Record never saw the live file without a backup beside it.
    const auto& ok = valid.at(group[0]);
    bool found = false;
    for (const auto& name : group) {
      auto b = fs.Get(name);
      found |= b && ok.count(*b);
    }
    if (!found) lost += " no complete copy of " + group[0] + ";";
  }
  return lost;
}

std::vector<std::string> FaultSweep(const Scenario& s, const FaultKind& kind, bool persist) {
  Recording rec = Record(s);
  std::vector<std::string> failures;
  static const std::regex kLine("Runtime error [0-9]{3} at [0-9A-F]{4}:[0-9A-F]{4}\\.");
  for (int n = 1; n <= rec.ops[kind.op]; ++n) {
    Harness h(s.with_terminal, s.args);
    int seen = 0;
    ProgramEnd end = RunOnce(s, h, [&](FsOp op, const std::string&) {
      if (op != kind.op) return 0;
      ++seen;
      return seen == n || (persist && seen > n) ? kind.code : 0;
    });
    std::string where = s.name + ", " + kind.name + " at " + FsOpName(kind.op) + " #" +
                        std::to_string(n) + (persist ? " on" : "") + ":";
    // The first 17 characters, such as "Runtime error 101", must agree; the address behind them
    // may vary.
    if (end.code != kind.code) {
      failures.push_back(where + " exit code " + std::to_string(end.code));
    } else if (!std::regex_match(end.message, kLine) ||
               end.message.compare(0, 17, RuntimeErrorLine(kind.code, Place{}), 0, 17) != 0) {
      failures.push_back(where + " message '" + end.message + "'");
    }
    if (std::string lost = LostData(h.fs, s, rec.valid); !lost.empty()) {
      failures.push_back(where + lost);
    }
  }
  return failures;
}

std::vector<std::string> CrashSweep(const Scenario& s) {
  Recording rec = Record(s);
  std::vector<std::string> failures;
  // With 3 operations, n = 0 stops before the first, n = 2 before the third, and n = 3 lets the
  // run finish before the crash.
  for (int n = 0; n <= rec.total_ops; ++n) {
    Harness h(s.with_terminal, s.args);
    int seen = 0;
    try {
      RunOnce(s, h, [&](FsOp, const std::string&) {
        if (seen++ == n) throw Crash{};
        return 0;
      });
    } catch (const Crash&) {
    }
    h.fs.Crash();
    if (std::string lost = LostData(h.fs, s, rec.valid); !lost.empty()) {
      failures.push_back(s.name + ", crash after operation " + std::to_string(n) + ":" + lost);
    }
  }
  return failures;
}

}  // namespace tw
