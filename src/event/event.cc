#include "event/event.h"

#include "data/intent.h"
#include "frame/startup.h"

namespace tw {

void EventMode(State& s) {
  // The whole run, start-up copy included, is one change of the board.
  BoardLock lock(*s.fs, LockKind::kExclusive, WaitingTo(s, "run the expiry event"));
  STARTUP(s);
  EVENT(s);
}

void EVENT(State& s) {
  SCANEXPIRY(s);
  PREFLIGHT(s);
  const bool recorded = RECORDRUN(s);
  REWRITEUSERS(s);
  PURGEREGISTER(s);
  WRITENOTICES(s);
  MARKNOTIFIED(s);
  if (recorded) ClearIntent(*s.fs);
}

namespace {

// The records of a closed list.
std::uint32_t ListSize(RecordHandle& list, Loc loc) {
  list.Reset(loc, 3);
  std::uint32_t n = list.Size(loc);
  list.Close(loc, 4);
  return n;
}

}  // namespace

Intent RunIntent(State& s, Loc loc) {
  Intent intent;
  intent.kind = IntentKind::kEvent;
  intent.level = s.NEWSECLEVELI;
  intent.level_argument = s.ParamStr(2);
  intent.notice_dir = s.ParamStr(3);
  TODAY(s);
  intent.today = DATETIME{s.YEAR, s.MONTH, s.DAY};
  intent.log_size = ChangeLogSize(*s.fs, loc);
  return intent;
}

bool RECORDRUN(State& s, Loc loc) {
  // Two empty lists: the passes only erase them, and there is nothing to
  // finish after a stop.
  if (s.I.Size(loc) == 0 && ListSize(s.J, loc) == 0) return false;
  // The lists are what recovery finishes the run from: on disk before the
  // intent that points to them.
  const std::vector<std::string> lists{s.I.DiskName(loc, 0), s.J.DiskName(loc, 1)};
  if (int rc = s.fs->SyncFiles(lists)) {
    FileError(s.fs, rc, PlaceOf(loc, 2), "force the run's lists to disk");
  }
  RecordIntent(*s.fs, RunIntent(s, loc), loc);
  return true;
}

void EraseList(RecordHandle& list, Loc loc) {
  const std::string dir = DirName(list.name());
  list.Erase(loc, 0);
  if (int rc = list.fs()->SyncDir(dir)) {
    FileError(list.fs(), rc, PlaceOf(loc, 1), "force the directory of " + list.name() + " to disk");
  }
}

}  // namespace tw
