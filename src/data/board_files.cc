/*
 * Holds the fixed table of a board's files and looks rows up by name. The table is static, so the
 * span and the row pointers handed out stay valid for the whole run.
 */
#include "data/board_files.h"

#include <array>
#include <string>

#include "data/file_system.h"

namespace tw {
namespace {

// The count must equal the number of rows: with too few rows it still compiles, and the spare ones
// have a null name that FindBoardFile would compare. TWRUNOUT.JVB has one row for both its uses.
constexpr std::array<BoardFileInfo, 12> kTable{{
    {kUserFile, BoardFileKind::kUsers, nullptr, "the host"},
    {kRegisterFile, BoardFileKind::kEntries, nullptr, "the sysop (touch REGISTER.DAT)"},
    {kWarningFile, BoardFileKind::kText, nullptr, "the sysop"},
    {kChangeLogName, BoardFileKind::kText, nullptr, "every change"},
    {kLockFile, BoardFileKind::kLock, nullptr, "the first run that takes the lock"},
    {kStartCopy, BoardFileKind::kUsers, nullptr, "every start"},
    {kStartCopyNew, BoardFileKind::kWork, kStartCopy, "every start"},
    {kIntentFile, BoardFileKind::kWork, nullptr, "subscribe, change, kill, the event run"},
    {kUserBackup, BoardFileKind::kWork, kUserFile, "subscribe, change, kill, the event run"},
    {kRunOutFile, BoardFileKind::kWork, kRegisterFile, "subscribe, change, kill; the event run"},
    {kNotifyFile, BoardFileKind::kWork, nullptr, "the event run"},
    {kRegisterBackup, BoardFileKind::kWork, kRegisterFile, "the event run"},
}};

}  // namespace

std::span<const BoardFileInfo> BoardFiles() { return kTable; }

const BoardFileInfo* FindBoardFile(std::string_view name) {
  for (const BoardFileInfo& f : kTable) {
    // The first match wins, so no two rows may differ in case alone.
    if (EqualIgnoringCase(std::string(name), f.name)) return &f;
  }
  return nullptr;
}

}  // namespace tw
