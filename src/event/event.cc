#include "event/event.h"

#include <csignal>

#include "data/change_log.h"
#include "data/intent.h"
#include "data/standard_output.h"
#include "frame/nodes.h"
#include "frame/startup.h"
#include "screen/signals.h"

namespace tw {
namespace {

std::FILE* g_summary_stream = stderr;
bool g_notices_logged = false;
// From the intent on disk to its erase: the run's change is under way.
bool g_change_begun = false;

// A SIGTERM, SIGHUP or SIGINT ends the run between two file operations,
// each a point that recovery finishes the change from exactly, as from
// a failed operation there: never in the middle of one, and never hours
// later at the end of a long pass.
void StopOnRequest() {
  const int sig = PendingSignal();
  if (sig == 0) return;
  ClearPendingSignal();
  const std::string name = sig == SIGTERM ? "SIGTERM" : sig == SIGHUP ? "SIGHUP" : "SIGINT";
  SetDiagnostic(g_change_begun
                    ? "stopped by " + name + " in the middle of the run's change: twrgstr " +
                          "--check shows the plan, twrgstr --recover finishes it exactly"
                    : "stopped by " + name + " before the run's first change: nothing was changed");
  EndProgram(sig == SIGINT ? 255 : 128 + sig);  // Ctrl-C's code, as at the console
}

std::string Count(std::uint32_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string RunSummary::Text() const {
  std::string text = std::string(kRunLineStart) + std::to_string(level) + ": " +
                     Count(put_back, "user", "users") + " put back, " +
                     Count(dropped, "entry", "entries") + " dropped, " +
                     Count(notices, "notice", "notices") + " written, " +
                     Count(marked, "entry", "entries") + " marked";
  if (no_user) text += ", " + Count(no_user, "entry", "entries") + " without a user skipped";
  return text;
}

std::FILE* SetSummaryStream(std::FILE* stream) {
  std::FILE* previous = g_summary_stream;
  g_summary_stream = stream;
  return previous;
}

void AppendRunLine(FileSystem& fs, Clock& clock, const std::string& text,
                   std::source_location loc) {
  ChangeLog log(clock, "run");
  log.Add(RunLine(clock.Now(), text));
  log.Append(fs, loc);
}

void SetNoticesLogged(bool logged) { g_notices_logged = logged; }
bool NoticesLogged() { return g_notices_logged; }

void EventMode(State& s) {
  // The whole run, start-up copy included, is one change of the board.
  SetStopPoll(StopOnRequest);
  BoardLock lock(*s.fs, LockKind::kExclusive, WaitingTo(s, "run the expiry event"));
  STARTUP(s);
  WaitForNodes(s, "run the expiry event");
  EVENT(s);
}

void EVENT(State& s) {
  SetNoticesLogged(false);
  SCANEXPIRY(s);
  PREFLIGHT(s);
  const bool recorded = RECORDRUN(s);
  REWRITEUSERS(s);
  PURGEREGISTER(s);
  WRITENOTICES(s);
  MARKNOTIFIED(s);
  const RunSummary& run = CurrentRun();
  // Every pass is done and on disk: the line claims nothing undone. A run
  // without an intent had two empty lists and changed nothing.
  if (recorded && run.Changed()) AppendRunLine(*s.fs, *s.clock, run.Text());
  if (recorded) ClearIntent(*s.fs);
  g_change_begun = false;
  if (g_summary_stream) {
    FlushStandardOutput();  // the users' lines come before the summary
    std::fprintf(g_summary_stream, "twrgstr: %s\n", run.Text().c_str());
    std::fflush(g_summary_stream);
  }
}

Intent RunIntent(State& s, Loc loc) {
  Intent intent;
  intent.kind = IntentKind::kEvent;
  intent.level = s.NEWSECLEVELI;
  intent.level_argument = s.ParamStr(2);
  intent.notice_dir = s.ParamStr(3);
  TODAY(s);
  intent.today = DATETIME{s.YEAR, s.MONTH, s.DAY};
  intent.log_size = ChangeLogSize(*s.fs, loc);
  if (CurrentRun().Changed()) intent.run_summary = CurrentRun().Text();
  return intent;
}

bool RECORDRUN(State& s, Loc loc) {
  // Two empty lists: the passes only erase them, and there is nothing to
  // finish after a stop.
  if (ListSize(s.I, loc) == 0 && ListSize(s.J, loc) == 0) return false;
  // The lists are what recovery finishes the run from: on disk before the
  // intent that points to them.
  const std::vector<std::string> lists{s.I.DiskName(loc, 0), s.J.DiskName(loc, 1)};
  if (int rc = s.fs->SyncFiles(lists)) {
    FileError(s.fs, rc, PlaceOf(loc, 2), "force the run's lists to disk");
  }
  RecordIntent(*s.fs, RunIntent(s, loc), loc);
  g_change_begun = true;
  return true;
}

std::uint32_t ListSize(RecordHandle& list, Loc loc) {
  list.Reset(loc, 3);
  std::uint32_t n = list.Size(loc);
  list.Close(loc, 4);
  return n;
}

void EraseList(RecordHandle& list, Loc loc) {
  const std::string dir = DirName(list.name());
  list.Erase(loc, 0);
  // While the change is under way its intent's erase, at the end, forces
  // this erase to disk with it; a list back after a power cut is then one
  // recovery finishes from. Without a change, a list back would stop the
  // next run: it goes for good now.
  if (g_change_begun) return;
  if (int rc = list.fs()->SyncDir(dir)) {
    FileError(list.fs(), rc, PlaceOf(loc, 1), "force the directory of " + list.name() + " to disk");
  }
}

}  // namespace tw
