// A board for the expiry run: line-mode console, notice directory
// "notices", a two-line warning text, handles bound as start-up leaves
// them. Today is 22 December 2026 unless a test sets the clock.
#pragma once

#include <string>
#include <vector>

#include "event/event.h"
#include "frame/startup.h"
#include "support/fixtures.h"
#include "support/program_end.h"

namespace tw {

inline const std::string kWarning = "Renew now.\r\nSee the sysop.\r\n";

struct EventBoard {
  explicit EventBoard(std::vector<std::string> args = {"/E", "10", "notices"})
      : h(false, std::move(args)) {
    h.fs.MakeDir("notices");
    h.fs.Put("WARNING.JVB", kWarning);
    h.BindHandles();
  }
  State& s() { return *h.state; }
  // Runs the whole event; code -1 when it returned normally.
  int Run() {
    return RunToEnd([&] { EVENT(s()); }).code;
  }
  Bytes File(const std::string& path) { return h.fs.Get(path).value_or(Bytes{}); }
  std::vector<REGISTRATION> List(const std::string& path) { return DecodeRegister(File(path)); }

  Harness h;
};

}  // namespace tw
