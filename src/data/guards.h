// Guards that a command runs before its first change: a condition that a
// later step would stop on stops the command before anything is touched,
// with the number that step would give, at the caller's place.
#pragma once

#include <functional>
#include <optional>
#include <source_location>
#include <string_view>

#include "data/board_files.h"
#include "data/file_system.h"
#include "data/record_file.h"

namespace tw {

// The replace cycle of `live` through `backup` can run: the live record
// file is there as a regular file of its own (missing: 2; a link, FIFO or
// directory: 5; for a privileged user a file with other names: 5, see
// FileSystem::CheckOwnNames) and no file holds the backup name (5, as the
// rename to it would give).
void RequireReplaceable(FileSystem& fs, std::string_view live, std::string_view backup,
                        std::source_location loc = std::source_location::current());
// The same for one of the board's replace cycles.
inline void RequireReplaceable(FileSystem& fs, const ReplacePair& cycle,
                               std::source_location loc = std::source_location::current()) {
  RequireReplaceable(fs, cycle.live, cycle.backup, loc);
}

// No change was left half done: while the intent of one is there, every
// later change waits for recovery (5, as a leftover backup gives).
void RequireNoInterruptedChange(FileSystem& fs,
                                std::source_location loc = std::source_location::current());

// The file of the DOS name exists (its name matched ignoring case) as a
// regular file of its own, as a later open of it needs: otherwise 2, or 3
// when its directory is missing, and 5 for a link, FIFO or directory, or
// for a record file that a privileged user may not open (other names).
void RequirePresent(FileSystem& fs, std::string_view dos_name,
                    std::source_location loc = std::source_location::current());
// The DOS path names a directory (each component matched ignoring case), as
// a later create inside it needs: otherwise 3. An empty path names none.
// The directory is opened here, once (see FileSystem::OpenDirectory): a
// link in its path that is not to be followed is 5. Every file made in
// it later goes through what this returns.
[[nodiscard]] std::unique_ptr<Directory> RequireDirectory(
    FileSystem& fs, std::string_view dos_dir,
    std::source_location loc = std::source_location::current());

// The record file open for reading in `file` holds at most
// kRecordFileLimit bytes: otherwise the runtime error stop 203, before the
// start-up copy or the scan would read it through.
void RequireWithinLimit(RecordHandle& file,
                        std::source_location loc = std::source_location::current());

// The change log can take a line after the change: absent (it is made
// then) or a regular file of its own; a link, FIFO or directory is 5.
void RequireAppendable(FileSystem& fs, std::string_view dos_name,
                       std::source_location loc = std::source_location::current());

// Holds this program's lock on the board directory while alive, so that
// two runs never interleave their changes; the host takes no part. While
// another run holds it, `waiting` is called again and again (`first` the
// first time) and is expected to wait a little; it may end the program.
class BoardLock {
 public:
  using Waiting = std::function<void(bool first)>;
  BoardLock(FileSystem& fs, LockKind kind, const Waiting& waiting,
            std::source_location loc = std::source_location::current());
  ~BoardLock();
  BoardLock(const BoardLock&) = delete;
  BoardLock& operator=(const BoardLock&) = delete;

 private:
  FileSystem& fs_;
  // What holds the lock is one command: the board directory is listed at
  // most once meanwhile.
  std::optional<KeepBoardNames> names_;
};

}  // namespace tw
