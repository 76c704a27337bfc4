#include "data/preflight.h"

#include "event/event.h"

namespace tw {
namespace {

// The two lists of this run, gone: nothing was changed yet, and a
// leftover run-out list would make the next run refuse to start.
void EraseLists(State& s) {
  for (RecordHandle* list : {&s.I, &s.J}) (void)s.fs->Erase(list->DiskName());
}

}  // namespace

void PREFLIGHT(State& s) {
  const bool run_out = s.I.Size() > 0;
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
  if (run_out) RequireAbsent(*s.fs, "TWUSERS.JVB");
  if (run_out) RequireAbsent(*s.fs, "REGISTER.JVB");
  // Every element of the notify list matched a user in the scan.
  if (notify) RequirePresent(*s.fs, "WARNING.JVB");
  if (due) RequireDirectory(*s.fs, s.ParamStr(3));
  if (notify) RequireAbsent(*s.fs, "REGISTER.JVB");
}

}  // namespace tw
