// The runs that the fault, crash and recovery sweeps put through: each
// console command that changes files, and an event run that both expires
// and notifies.
#pragma once

#include <cctype>
#include <string>

#include "console/commands.h"
#include "console/console_fixture.h"
#include "event/event_fixture.h"
#include "repair/undo.h"
#include "support/sweep.h"

namespace tw {

// The command on Ann, who bears two user records and one entry.
inline Scenario ConsoleCommandScenario(const char* name, void (*command)(State&),
                                       const char* keys) {
  return Scenario{
      name,
      [keys](Harness& h) {
        USERS ann = MakeUser("Ann", 10, Stamp(2025, 3, 1));
        h.SetUsers({MakeUser("Bob"), ann, MakeUser("Ann", 20)});
        h.SetRegister({MakeEntry("Cid", 2), MakeEntry("Ann", 1), MakeEntry("Bob", 3)});
        MenuReady(h, ann);
        h.term.Type(keys);
      },
      [command](Harness& h) { command(*h.state); },
      {{"TWUSERS.DAT", "TWUSERS.JVB"}, {"REGISTER.DAT", "TWRUNOUT.JVB"}},
  };
}

inline std::vector<Scenario> ConsoleCommandScenarios() {
  return {ConsoleCommandScenario("subscribe", SUBSCRIBEUSER, "50\r2\r"),
          ConsoleCommandScenario("change", CHANGESUB, "60 3\r"),
          ConsoleCommandScenario("kill", KILLSUB, "5\r")};
}

// Ann and Dee ran out and are due, Bob is due, an entry matches no user.
inline Scenario EventScenario() {
  return Scenario{
      "event",
      [](Harness& h) {
        h.fs.MakeDir("notices");
        h.fs.Put("WARNING.JVB", kWarning);
        h.SetUsers({MakeUser("Ann", 50, Stamp(2025, 12, 1)),
                    MakeUser("Bob", 60, Stamp(2026, 1, 10)), MakeUser("Cid", 10),
                    MakeUser("Dee", 50, Stamp(2025, 11, 2))});
        h.SetRegister({MakeEntry("Bob", 1), MakeEntry("Ann", 1), MakeEntry("Nobody", 3),
                       MakeEntry("Dee", 1)});
        h.BindHandles();
      },
      [](Harness& h) { EVENT(*h.state); },
      {{"TWUSERS.DAT", "TWUSERS.JVB"}, {"REGISTER.DAT", "REGISTER.JVB"}},
      false,
      {"/E", "10", "notices"},
  };
}

// The undo of the change of `change`, which the setup makes first.
inline Scenario UndoScenario(const Scenario& change) {
  Scenario s = change;
  s.name = "undo of " + change.name;
  s.setup = [change](Harness& h) {
    change.setup(h);
    RunToEnd([&] { change.run(h); });
  };
  s.run = [](Harness& h) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::tmpfile(), std::fclose);
    RunUndo({}, &h.fs, &h.clock, out.get(), out.get());
  };
  s.files = {{"TWUSERS.DAT", "TWUSERS.JVB"}, {"REGISTER.DAT", "TWRUNOUT.JVB"}};
  return s;
}

// The same run on a board that spells its files in lower case, as the
// host may: the board after it must keep the spelling.
inline Scenario LowerCase(Scenario s) {
  s.name += " (lower case)";
  auto setup = s.setup;
  s.setup = [setup](Harness& h) {
    setup(h);
    for (const char* name : {"TWUSERS.DAT", "REGISTER.DAT"}) {
      std::string lower = name;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      h.fs.Put(lower, *h.fs.Get(name));
      h.fs.Erase(name);
    }
    h.fs.SyncDir("");
  };
  return s;
}

}  // namespace tw
