/*
 * Pairs the command a sysop reads with a lambda that does the same work through State; building a
 * step touches no file, and running one ends in Durable.
 */
#include "repair/steps.h"

#include "data/record_file.h"
#include "frame/option.h"

namespace tw {
namespace {

// A rename or an erase is a change of the directory, so the directory must be synced before it
// outlasts a crash.
void Durable(FileSystem& fs, int rc, const std::string& what, Loc loc = Loc::current()) {
  if (rc) FileError(&fs, rc, PlaceOf(loc, 0), what);
  if ((rc = fs.SyncDir(""))) FileError(&fs, rc, PlaceOf(loc, 1), "sync the board directory");
}

}  // namespace

RecoveryStep PutBackStep(const std::string& backup, const std::string& live,
                         const std::string& why) {
  return {"mv -f " + ShellQuote(backup) + " " + ShellQuote(live) + "    # " + why,
          [backup, live](State& s) {
            Durable(*s.fs, s.fs->Replace(backup, live), "rename " + backup + " to " + live);
          }};
}

RecoveryStep RemoveStep(const std::string& path, const std::string& why) {
  return {"rm " + ShellQuote(path) + "    # " + why,
          [path](State& s) { Durable(*s.fs, s.fs->Erase(path), "erase " + path); }};
}

}  // namespace tw
