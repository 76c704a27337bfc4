// The replace cycle: the only way a record file is changed. The live file
// is renamed to a backup name, made afresh under the spelling it had, and
// filled from the backup through an edit; the backup is erased only once
// the new file is on disk. Until then the complete old content is under
// the backup name, so a stop at any point loses nothing. The erase itself
// becomes durable with the end of the change the rewrite is part of (the
// erase of its intent forces the board directory to disk).
#pragma once

#include <functional>
#include <string_view>

#include "data/board_files.h"
#include "data/record_edits.h"
#include "data/record_file.h"

namespace tw {

// The cycle, split where the caller copies the records:
//   BeginReplace: P's file renamed to `backup` (never replacing a file),
//     P re-created under the spelling it was renamed from and other
//     processes kept out of it until it is closed (File::KeepOthersOut;
//     where they cannot be, that is said once), Q bound to the backup and
//     opened. Returns the backup's stamp as the copy begins.
//   the caller copies from Q to P, changing or dropping records.
//   EndReplace: P synced and closed, then Q closed and erased, once its
//     stamp is still `begun`: a process that had the old file open may
//     still have written into the backup, and what it wrote would go
//     with it. Otherwise the runtime error stop, both files kept.
// Each step fails at a place of its own, within the caller's line.
File::Stamp BeginReplace(RecordHandle& P, RecordHandle& Q, std::string_view backup,
                         Loc loc = Loc::current());
void EndReplace(RecordHandle& P, RecordHandle& Q, const File::Stamp& begun,
                Loc loc = Loc::current());

// What a rewrite tells the one who runs it.
template <typename Record>
struct ReplaceHooks {
  // Every record of the old file as read and as written (a dropped one
  // as read), with what the edit did with it.
  std::function<void(const Record& before, const Record& after, EditAction)> saw;
  // Every record written that the old file did not hold (an edit's
  // leading and inserted records), as it is written.
  std::function<void(const Record&)> added;
  // The new file and its directory entry are on disk and the backup is
  // not yet erased: the moment a change stands, and the one to log it.
  std::function<void()> durable;
  // The backup changed during the copy (a node wrote into the old file
  // through the handle it had open), and the copy starts over from its
  // present content: forget what `saw` was told.
  std::function<void()> again;
};

// How many times a rewrite copies a backup that keeps changing under it
// before it stops, both files kept.
inline constexpr int kMaxCopies = 3;

// The whole cycle of P's file through `backup` and Q, every record going
// through `edit`: its leading records first, then each old record kept,
// changed or dropped. `buffer` is the record buffer of the copy. A backup
// that changed during the copy is copied again, with the same edit, up
// to kMaxCopies times; one that still changes, or that changes while the
// new file is made durable, is the runtime error stop before the change
// stands, both files kept, so that what was written into it is not lost.
void ReplaceThrough(RecordHandle& P, RecordHandle& Q, std::string_view backup,
                    const RecordEdit<USERS>& edit, USERS& buffer,
                    const ReplaceHooks<USERS>& hooks = {}, Loc loc = Loc::current());
void ReplaceThrough(RecordHandle& P, RecordHandle& Q, std::string_view backup,
                    const RecordEdit<REGISTRATION>& edit, REGISTRATION& buffer,
                    const ReplaceHooks<REGISTRATION>& hooks = {}, Loc loc = Loc::current());

}  // namespace tw
