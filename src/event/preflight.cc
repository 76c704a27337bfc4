#include "data/board_files.h"
#include "data/change_log.h"
#include "data/guards.h"
#include "event/event.h"

namespace tw {
namespace {

// The two lists of this run, gone: nothing was changed yet, and a
// leftover run-out list would make the next run refuse to start. The
// program is ending: a failure here is let be.
void EraseLists(State& s) {
  for (RecordHandle* list : {&s.I, &s.J}) {
    std::string disk;
    if (ResolveName(*s.fs, list->name(), &disk) == 0) (void)s.fs->Erase(disk);
  }
  // For good: a list back after a power cut would stop the next run.
  (void)s.fs->SyncDir("");
}

}  // namespace

void PREFLIGHT(State& s) {
  const bool run_out = ListSize(s.I) > 0;
  bool notify = false, due = false;
  s.J.Reset();
  while (!s.J.Eof()) {
    s.J.Read(s.TWREGISTER);
    notify = true;
    due |= s.TWREGISTER.NOTIFIED == 0;
  }
  s.J.Close();
  AtStop erase_lists([&s] { EraseLists(s); });
  // In the order the passes would meet them: user rewrite, purge, notice
  // pass, marking pass.
  if (run_out) RequireReplaceable(*s.fs, kEventUserCycle);
  // The users put back are logged right after their rewrite.
  if (run_out) RequireAppendable(*s.fs, kChangeLogName);
  if (run_out) RequireReplaceable(*s.fs, kEventRegisterCycle);
  // Every element of the notify list matched a user in the scan, and the
  // text is read at the first of them.
  if (notify) RequirePresent(*s.fs, kWarningFile);
  if (notify) s.warning_size = WarningSize(s);
  if (due) s.notices = RequireDirectory(*s.fs, s.ParamStr(3));
  // The notices are logged once on disk, and the run's summary at its end.
  if (!run_out && notify) RequireAppendable(*s.fs, kChangeLogName);
  if (notify) RequireReplaceable(*s.fs, kEventRegisterCycle);
}

}  // namespace tw
