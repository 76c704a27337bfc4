#include "data/replace.h"

#include "data/nodes.h"
#include "data/runtime_error.h"

namespace tw {

File::Stamp BeginReplace(RecordHandle& P, RecordHandle& Q, std::string_view backup, Loc loc) {
  // The host's own spelling (a board may hold twusers.dat) is found once,
  // before the rename, and the new file takes exactly that name: a second
  // lookup could find a case twin and write into it instead.
  std::string live = P.DiskName(loc, 1);
  P.Bind(live);
  P.Rename(backup, loc, 1);
  const std::string saved = P.name();  // the backup's spelling on disk
  P.Bind(live);
  P.Recreate(loc, 2);
  // At once: a node that opens the user file by name from here on waits
  // until the new file is whole and closed, instead of reading it short.
  std::string why;
  if (!P.KeepOthersOut(&why)) TellKeepOutFailed(why);
  Q.Bind(saved);
  Q.Reset(loc, 3);
  const File::Stamp begun = Q.Stamp(loc, 3);
  // So the re-created file stays usable by the host, and a register kept
  // from other users stays so. Through the two open files: by name, a
  // file renamed over the live name meanwhile would take them instead.
  P.TakePermissions(Q, loc, 14);
  return begun;
}

namespace {

// The backup, the only other copy, goes once the new file is on disk.
// Its erase is not forced to disk here: every rewrite is part of a change
// whose intent is erased last, and that erase forces the board directory
// to disk, this erase with it. A power cut before that can bring the
// backup back only beside the intent, and recovery proves the live file
// whole and erases it again. So a change costs the disk one directory
// commit at its end, not one for each backup.
void EraseBackup(RecordHandle& Q, Loc loc) {
  Q.Close(loc, 11);
  Q.Erase(loc, 12);
}

// Steps 4 to 6 are the copy's; the two halves of the cycle take 1 to 3
// with 14, and 8 to 12, so every test of one cycle has a place of its own.
template <typename Record>
void Copy(RecordHandle& P, RecordHandle& Q, const RecordEdit<Record>& edit, Record& buffer,
          const ReplaceHooks<Record>& hooks, Loc loc) {
  auto insert = [&](const std::vector<Record>& records) {
    for (const Record& r : records) {
      if (hooks.added) hooks.added(r);
      P.Write(r, loc, 6);
    }
  };
  insert(edit.Leading());
  std::uint64_t index = 0;
  while (!Q.Eof(loc, 4)) {
    insert(edit.Before(index));
    Q.Read(buffer, loc, 5);
    const Record before = buffer;
    EditAction action = edit.ApplyAt(index++, buffer);
    if (hooks.saw) hooks.saw(before, buffer, action);
    if (action != EditAction::kDrop) P.Write(buffer, loc, 6);
  }
  insert(edit.Before(index));
}

// A backup written into by another process since `begun` holds what the
// new file lacks: the change must not stand on it.
[[noreturn]] void BackupChanged(RecordHandle& Q, Loc loc, int step) {
  RuntimeError(5, PlaceOf(loc, step),
               Q.name() +
                   " changed while it was copied: a process that had the file open wrote "
                   "into it; both files are kept: " +
                   kRecoveryAdvice);
}

// The last look before the change stands: after it the backup goes.
void RequireUnchanged(RecordHandle& Q, const File::Stamp& begun, Loc loc) {
  if (Q.Stamp(loc, 0) != begun) BackupChanged(Q, loc, 0);
}

template <typename Record>
void Through(RecordHandle& P, RecordHandle& Q, std::string_view backup,
             const RecordEdit<Record>& edit, Record& buffer, const ReplaceHooks<Record>& hooks,
             Loc loc) {
  File::Stamp begun = BeginReplace(P, Q, backup, loc);
  for (int copies = 1;; ++copies) {
    Copy(P, Q, edit, buffer, hooks, loc);
    const File::Stamp now = Q.Stamp(loc, 15);
    if (now == begun) break;
    if (copies == kMaxCopies) BackupChanged(Q, loc, 15);
    // The write went into the backup, which is whole: the copy is made
    // again from what it holds now.
    begun = now;
    Q.Rewind(loc, 3);
    P.Truncate(loc, 2);
    if (hooks.again) hooks.again();
  }
  P.Commit(loc, 8);
  RequireUnchanged(Q, begun, loc);
  if (hooks.durable) hooks.durable();
  EraseBackup(Q, loc);
}

}  // namespace

void EndReplace(RecordHandle& P, RecordHandle& Q, const File::Stamp& begun, Loc loc) {
  // The new file is on disk before the only other copy is erased.
  P.Commit(loc, 8);
  RequireUnchanged(Q, begun, loc);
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
