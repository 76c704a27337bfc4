#include "data/replace.h"

namespace tw {

void BeginReplace(RecordHandle& P, RecordHandle& Q, std::string_view backup, Loc loc) {
  // The host's own spelling (a board may hold twusers.dat) is found once,
  // before the rename, and the new file takes exactly that name: a second
  // lookup could find a case twin and write into it instead.
  std::string live = P.DiskName(loc, 1);
  P.Bind(live);
  P.Rename(backup, loc, 1);
  const std::string saved = P.name();  // the backup's spelling on disk
  P.Bind(live);
  P.Recreate(loc, 2);
  Q.Bind(saved);
  Q.Reset(loc, 3);
  // So the re-created file stays usable by the host, and a register kept
  // from other users stays so. Through the two open files: by name, a
  // file renamed over the live name meanwhile would take them instead.
  P.TakePermissions(Q, loc, 14);
}

namespace {

// The backup, the only other copy, goes once the new file is on disk; its
// erase is made durable too, or a power cut could bring it back and stop
// the next change.
void EraseBackup(RecordHandle& Q, Loc loc) {
  Q.Close(loc, 11);
  std::string dir = DirName(Q.name());
  Q.Erase(loc, 12);
  if (int rc = Q.fs()->SyncDir(dir)) {
    FileError(Q.fs(), rc, PlaceOf(loc, 13), "force the directory of " + Q.name() + " to disk");
  }
}

// Steps 4 to 6 are the copy's; the two halves of the cycle take 1 to 3
// with 14, and 8 to 13, so every test of one cycle has a place of its own.
template <typename Record>
void Copy(RecordHandle& P, RecordHandle& Q, const RecordEdit<Record>& edit, Record& buffer,
          const ReplaceHooks<Record>& hooks, Loc loc) {
  for (const Record& r : edit.Leading()) P.Write(r, loc, 6);
  while (!Q.Eof(loc, 4)) {
    Q.Read(buffer, loc, 5);
    const Record before = buffer;
    EditAction action = edit.Apply(buffer);
    if (hooks.saw) hooks.saw(before, buffer, action);
    if (action != EditAction::kDrop) P.Write(buffer, loc, 6);
  }
}

template <typename Record>
void Through(RecordHandle& P, RecordHandle& Q, std::string_view backup,
             const RecordEdit<Record>& edit, Record& buffer, const ReplaceHooks<Record>& hooks,
             Loc loc) {
  BeginReplace(P, Q, backup, loc);
  Copy(P, Q, edit, buffer, hooks, loc);
  P.Commit(loc, 8);
  if (hooks.durable) hooks.durable();
  EraseBackup(Q, loc);
}

}  // namespace

void EndReplace(RecordHandle& P, RecordHandle& Q, Loc loc) {
  // The new file is on disk before the only other copy is erased.
  P.Commit(loc, 8);
  EraseBackup(Q, loc);
}

void ReplaceThrough(RecordHandle& P, RecordHandle& Q, std::string_view backup,
                    const RecordEdit<USERS>& edit, USERS& buffer, const ReplaceHooks<USERS>& hooks,
                    Loc loc) {
  Through(P, Q, backup, edit, buffer, hooks, loc);
}

void ReplaceThrough(RecordHandle& P, RecordHandle& Q, std::string_view backup,
                    const RecordEdit<REGISTRATION>& edit, REGISTRATION& buffer,
                    const ReplaceHooks<REGISTRATION>& hooks, Loc loc) {
  Through(P, Q, backup, edit, buffer, hooks, loc);
}

}  // namespace tw
