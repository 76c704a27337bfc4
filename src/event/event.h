// The expiry run, phase by phase. EVENT runs the phases in this order,
// always all of them; they hand over only through
// the run-out list TWRUNOUT.JVB, the notify list TWNOTIFY.JVB and
// NEWSECLEVELI.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "data/board_files.h"
#include "data/datetime.h"
#include "data/intent.h"
#include "frame/state.h"

namespace tw {

// The warning text as every notice gets it: each line as read, then CR
// LF, in one buffer. However short its lines, it holds at most twice the
// file's size (a lone LF becomes CR LF), not a string per line.
class WarningText {
 public:
  void Add(std::string_view line) {
    bytes_.append(line);
    bytes_.append("\r\n");
  }
  const std::string& bytes() const { return bytes_; }
  // Each line without its CR LF, in order (no line holds a CR).
  template <typename F>
  void ForEachLine(F each) const {
    std::string_view rest = bytes_;
    for (std::size_t end; (end = rest.find("\r\n")) != std::string_view::npos;) {
      each(rest.substr(0, end));
      rest.remove_prefix(end + 2);
    }
  }

 private:
  std::string bytes_;
};

// The whole mode: under the lock among runs, the start-up, then EVENT.
void EventMode(State& s);
// The run after start-up: every phase below, in order.
void EVENT(State& s);

// 1. Reads the level, announces the run and fills both lists from the
// register and the user file. Leaves the run-out list open for reading.
void SCANEXPIRY(State& s);
// Between 1 and 2: stops, before any change and with both lists erased, on
// each condition that a later pass would stop on.
void PREFLIGHT(State& s);
// Between the pre-flight and 2: the lists forced to disk, then the run's
// intent (data/intent.h), so a run stopped at any later point can be
// finished. The run clears it once the last pass is done. With both lists
// empty there is nothing to finish and no intent (false).
bool RECORDRUN(State& s, Loc loc = Loc::current());
Intent RunIntent(State& s, Loc loc = Loc::current());
// 2. Puts every user of a run-out name back to NEWSECLEVELI; the user
// file is not touched when the run-out list is empty.
void REWRITEUSERS(State& s);
// 3. Drops every register entry of each run-out name, in one rewrite;
// erases the list.
void PURGEREGISTER(State& s);
// 4. Writes the warning text into the notice file of every user named on
// the notify list whose element is not yet notified.
void WRITENOTICES(State& s);
// 5. Marks every register entry of each notify name, in one rewrite;
// erases the list.
void MARKNOTIFIED(State& s);

// Erases one of the run's lists for good: its directory is synced after,
// or a power cut could bring back a list that stops the next run.
void EraseList(RecordHandle& list, Loc loc = Loc::current());

// Append TWREGISTER to the run-out list and to the notify list.
void EXPIRE(State& s);
void NOTIFY(State& s);

}  // namespace tw
