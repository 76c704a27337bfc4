#include "frame/state.h"

#include <cstdio>

namespace tw {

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
  s.DOW = d.dow;
}

BoardLock::Waiting WaitingTo(State& s, std::string what) {
  constexpr int kPollMs = 100;
  return [&s, what](bool first) {
    if (first && s.con.has_terminal()) {
      s.con.WriteLn();
      s.con.Write("  Waiting to " + what + ": another twrgstr run is at work...");
    } else if (first) {
      std::fprintf(stderr,
                   "twrgstr: waiting for another run of twrgstr in this directory to finish, "
                   "to %s\n",
                   what.c_str());
      std::fflush(stderr);
    }
    s.con.Wait(kPollMs);
  };
}

}  // namespace tw
