// Every file of a board, named once. The names are DOS names: each is
// looked up ignoring case in the board directory (a board may hold
// twusers.dat), and a file the program makes afresh takes the name as it
// stands here.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace tw {

// The host's user file, and the two copies the program keeps of it.
inline constexpr const char kUserFile[] = "TWUSERS.DAT";
inline constexpr const char kUserBackup[] = "TWUSERS.JVB";
inline constexpr const char kStartCopy[] = "USERBACK.JVB";
inline constexpr const char kStartCopyNew[] = "USERBACK.NEW";

// The register, and its backup during the event run's passes.
inline constexpr const char kRegisterFile[] = "REGISTER.DAT";
inline constexpr const char kRegisterBackup[] = "REGISTER.JVB";
// One name, two files that never meet: the console's backup of the
// register during its rewrite, and the event run's list of ended entries.
inline constexpr const char kRunOutFile[] = "TWRUNOUT.JVB";
inline constexpr const char kConsoleRegisterBackup[] = "TWRUNOUT.JVB";
// The event run's list of notices due.
inline constexpr const char kNotifyFile[] = "TWNOTIFY.JVB";

// The sysop's renewal notice text, and the change log.
inline constexpr const char kWarningFile[] = "WARNING.JVB";
// The most a warning text may hold: 64 KiB, some 250 lines of the 255
// characters a notice keeps of each. The run reads no more than that,
// and refuses a larger text before its first change.
inline constexpr std::uint64_t kWarningLimit = 64 * 1024;
inline constexpr const char kChangeLogName[] = "TWRGSTR.LOG";
// The most a record file may hold: 1 GiB, over three million user records.
// A larger one is no board's (a sparse file of terabytes reads as zeros):
// the console and the run refuse it before their start-up copy would write
// it all out again, and the options read no more of any board file.
inline constexpr std::uint64_t kRecordFileLimit = std::uint64_t{1} << 30;
// What a change in progress is about to do, kept until it is done (see
// data/intent.h).
inline constexpr const char kIntentFile[] = "TWINTENT.JVB";
// The lock file that orders the program's own runs (see
// FileSystem::TryLock): an empty file of mode 0660 that stays in the board
// directory. It holds nothing and no change leaves it half done, so it is
// no work file: recovery and --check's plan leave it alone.
inline constexpr const char kLockFile[] = "TWRGSTR.LCK";

// kLock is the lock file alone.
enum class BoardFileKind { kUsers, kEntries, kText, kWork, kLock };

struct BoardFileInfo {
  const char* name;
  BoardFileKind kind;
  // For a backup: the live file whose old content it holds.
  const char* live;
  // Who makes it: "the host", "the sysop", "every start", ...
  const char* made_by;
  // For a work file: what it holds, as a sysop who compares it by hand
  // must know it ("the whole register as it was before ...").
  const char* holds = nullptr;
};

// What the work file `name` holds (see BoardFileInfo::holds), or "".
std::string_view WorkFileHolds(std::string_view name);

// The whole table, live files first, then the work files in the order a
// change makes them.
std::span<const BoardFileInfo> BoardFiles();
// The row of `name` (matched ignoring case), or nullptr.
const BoardFileInfo* FindBoardFile(std::string_view name);

// The backup that the replace cycles of `live` use in the console and in
// the event run.
struct ReplacePair {
  const char* live;
  const char* backup;
};
inline constexpr ReplacePair kConsoleUserCycle{kUserFile, kUserBackup};
inline constexpr ReplacePair kConsoleRegisterCycle{kRegisterFile, kConsoleRegisterBackup};
inline constexpr ReplacePair kEventUserCycle{kUserFile, kUserBackup};
inline constexpr ReplacePair kEventRegisterCycle{kRegisterFile, kRegisterBackup};

}  // namespace tw
