#include <string>
#include <unordered_map>

#include "data/change_log.h"
#include "event/event.h"

namespace tw {
namespace {

// The names on the run-out list, read from its current position (the
// first element) to its end, each with the years of its first element
// for the change log. A name is matched exactly, as by SameName.
std::unordered_map<std::string, int> RunOutNames(State& s) {
  std::unordered_map<std::string, int> names;
  while (!s.I.Eof()) {
    s.I.Read(s.TWREGISTER);
    names.emplace(s.TWREGISTER.USERNAME.str(), s.TWREGISTER.SUBSCRIPTION);
  }
  return names;
}

}  // namespace

void REWRITEUSERS(State& s) {
  if (s.I.Size() == 0) return;
  // The names are read before the user file is moved aside, so a failing
  // read leaves it as it was.
  const std::unordered_map<std::string, int> names = RunOutNames(s);
  ChangeLog log(*s.clock, "expire");
  BeginReplace(s.F, s.H, "TWUSERS.JVB");
  while (!s.H.Eof()) {
    s.H.Read(s.TWUSERS);
    const USERS before = s.TWUSERS;
    auto ran_out = names.find(s.TWUSERS.USERNAME.str());
    if (ran_out != names.end()) {
      s.TWUSERS.SUBSCRIPTIONDATE = 0;
      s.TWUSERS.SECURITYLEVEL = s.NEWSECLEVELI;
    }
    log.Saw(before, s.TWUSERS, ran_out != names.end(),
            ran_out != names.end() ? ran_out->second : -1);
    // Every record goes back once, in its order: user numbers stay.
    s.F.Write(s.TWUSERS);
  }
  EndReplace(s.F, s.H);
  log.Append(*s.fs);
}

void PURGEREGISTER(State& s) {
  s.I.Close();
  s.I.Reset();
  // One pass over the register for the whole list drops every entry of
  // every run-out name, not only the ones the elements were copied from.
  const std::unordered_map<std::string, int> names = RunOutNames(s);
  if (!names.empty()) {
    BeginReplace(s.G, s.J, "REGISTER.JVB");
    while (!s.J.Eof()) {
      s.J.Read(s.TWREG);
      if (names.count(s.TWREG.USERNAME.str()) == 0) s.G.Write(s.TWREG);
    }
    EndReplace(s.G, s.J);
  }
  s.I.Close();
  s.I.Erase();
}

}  // namespace tw
