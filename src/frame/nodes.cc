/*
 * Holds a change back while other processes have the board's files open, and tells the user why.
 * WaitForNodes hands AwaitNoHolders a callback that reports the first holder once, checks the time
 * limit and pauses before the next look. The text helpers above it serve both the screen and the
 * error line, so the two agree on holder and loss.
 */
#include "frame/nodes.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "data/nodes.h"
#include "data/runtime_error.h"
#include "data/standard_output.h"

namespace tw {
namespace {

// Whole seconds, at most nine digits; nothing for anything else.
std::optional<long> Seconds(std::string_view text) {
  // Nine digits, at most 999999999, fit even a 32-bit long, so the sum below cannot overflow.
  if (text.empty() || text.size() > 9) return std::nullopt;
  long seconds = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    seconds = seconds * 10 + (c - '0');
  }
  return seconds;
}

std::string Waited(const HeldFile& held) {
  return HoldersText(held.holders) + " to close " + held.name;
}

// What a node that is waited for would lose, for one holder or several.
std::string Loss(const HeldFile& held) {
  // Holders without a positive pid are not counted: two holders with one pid known still give the
  // singular wording.
  int known = 0;
  for (const FileHolder& h : held.holders) known += h.pid > 0;
  return known > 1 ? "a change now would lose what they write"
                   : "a change now would lose what it writes";
}

void Show(State& s, const std::string& what, const HeldFile& held) {
  s.con.WriteLn();
  s.con.Write("  Waiting to " + what + ": " + HoldersText(held.holders) + " has " + held.name +
              " open;");
  s.con.WriteLn();
  s.con.Write("  " + Loss(held) + ". Ctrl-C leaves.");
}

}  // namespace

long NodeWaitSeconds(const State& s) {
  for (std::size_t n = 4; n <= s.args.size(); ++n) {
    const std::string arg = s.ParamStr(n);
    // "/W:30" yields 30; a bare "/W:" or "/W:5m" is passed over, and the search goes on to later
    // arguments, then the environment.
    if (arg.size() > 3 && (arg[0] == '/') && (arg[1] == 'W' || arg[1] == 'w') && arg[2] == ':') {
      if (auto seconds = Seconds(std::string_view(arg).substr(3))) return *seconds;
    }
  }
  const char* value = std::getenv("TWRGSTR_NODE_WAIT");
  if (auto seconds = Seconds(value ? value : "")) return *seconds;
  return kDefaultNodeWait;
}

bool WaitForNodes(State& s, const std::string& what, Loc loc) {
  constexpr int kPollMs = 100;
  // A steady clock keeps the limit right when the system time is set during the wait.
  const auto start = std::chrono::steady_clock::now();
  const long limit = NodeWaitSeconds(s);
  bool waited = false;
  AwaitNoHolders(
      *s.fs,
      [&](bool first, const HeldFile& held) {
        waited = true;
        if (first && s.con.has_terminal()) {
          Show(s, what, held);
        } else if (first) {
          // After what the run printed so far, which is out before it waits.
          WriteErrorLine("twrgstr: waiting for " + Waited(held) + "; " + Loss(held));
        }
        // Tested before the pause, so a limit of 0 ends the program at the first holder reported,
        // after its waiting line.
        if (!s.con.has_terminal() &&
            std::chrono::steady_clock::now() - start >= std::chrono::seconds(limit)) {
          SetDiagnostic("gave up waiting for " + Waited(held) + " after " + std::to_string(limit) +
                        " seconds, to " + what + "; nothing was changed");
          EndProgram(kNodeWaitExit);
        }
        s.con.Wait(kPollMs);
      },
      loc);
  return waited;
}

}  // namespace tw
