// The expiry run, phase by phase. EVENT runs the phases in this order,
// always all of them; they hand over only through
// the run-out list TWRUNOUT.JVB, the notify list TWNOTIFY.JVB and
// NEWSECLEVELI.
#pragma once

#include <cstdint>
#include <cstdio>
#include <source_location>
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
// register and the user file. Leaves every file closed: each pass opens
// the lists it reads by their names.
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
// The size of the warning text, s.K bound to it: a text past
// kWarningLimit is the runtime error stop 203, before a byte of it is
// read.
std::uint64_t WarningSize(State& s, Loc loc = Loc::current());
// 5. Marks every register entry of each notify name, in one rewrite;
// erases the list.
void MARKNOTIFIED(State& s);

// The whole records of one of the run's lists, opened and closed here.
std::uint32_t ListSize(RecordHandle& list, Loc loc = Loc::current());
// Erases one of the run's lists for good: its directory is synced after,
// or a power cut could bring back a list that stops the next run.
void EraseList(RecordHandle& list, Loc loc = Loc::current());

// What one run does, counted by the scan from its lists and the files
// before the first change; the passes then do exactly that. Counted
// before, so that a run finished by --recover, which repeats only the
// passes still to do, tells the same: the text goes into the run's intent.
struct RunSummary {
  std::int16_t level = 0;
  std::uint32_t put_back = 0;  // users of a run-out name
  std::uint32_t dropped = 0;   // register entries of a run-out name
  std::uint32_t notices = 0;   // users of a name due a notice not given yet
  std::uint32_t marked = 0;    // entries kept whose NOTIFIED the marking sets
  std::uint32_t no_user = 0;   // entries that no user bears the name of
  bool Changed() const { return put_back + dropped + notices + marked > 0; }
  // "run level 10: 2 users put back, 2 entries dropped, 3 notices written,
  // 1 entry marked, 1 entry without a user skipped"
  std::string Text() const;
};
// The run in progress: set by SCANEXPIRY.
const RunSummary& CurrentRun();

// At its end every run writes its summary on standard error, "twrgstr: "
// and the text, and, when it changed anything, appends it to the change
// log, after its last pass and before its intent is cleared. `stream`
// nullptr writes none (a run on a view); returns the previous stream.
std::FILE* SetSummaryStream(std::FILE* stream);
// The summary line under the clock's moment, appended and forced to disk.
void AppendRunLine(FileSystem& fs, Clock& clock, const std::string& text,
                   std::source_location loc = std::source_location::current());

// Each notice written gets its line in the change log once the notices
// are on disk. Recovery repeats the notice pass of a run stopped after
// those lines were appended: it sets this so the notices are written
// again but not logged twice. Every EVENT clears it.
void SetNoticesLogged(bool logged);
bool NoticesLogged();

// Append TWREGISTER to the run-out list and to the notify list.
void EXPIRE(State& s);
void NOTIFY(State& s);

}  // namespace tw
