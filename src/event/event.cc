#include "event/event.h"

#include "frame/startup.h"

namespace tw {

void EVENT(State& s) {
  SCANEXPIRY(s);
  PREFLIGHT(s);
  REWRITEUSERS(s);
  PURGEREGISTER(s);
  WRITENOTICES(s);
  MARKNOTIFIED(s);
}

void EraseList(RecordHandle& list, Loc loc) {
  const std::string dir = DirName(list.name());
  list.Erase(loc, 0);
  if (int rc = list.fs()->SyncDir(dir)) {
    FileError(list.fs(), rc, PlaceOf(loc, 1), "force the directory of " + list.name() + " to disk");
  }
}

}  // namespace tw
