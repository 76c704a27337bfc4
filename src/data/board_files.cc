/*
 * Keeps one constant row per file name of a board and finds rows by name. WorkFileHolds goes
 * through FindBoardFile, so both ignore case and both take an unlisted name as an ordinary answer,
 * not an error.
 */
#include "data/board_files.h"

#include <array>
#include <string>

#include "data/file_system.h"

namespace tw {
namespace {

// The size is part of the type: one row too many does not compile, one too few leaves a last row
// with a null name, which FindBoardFile would compare. TWRUNOUT.JVB has one row for its two uses.
constexpr std::array<BoardFileInfo, 12> kTable{{
    {kUserFile, BoardFileKind::kUsers, nullptr, "the host"},
    {kRegisterFile, BoardFileKind::kEntries, nullptr, "the sysop (touch REGISTER.DAT)"},
    {kWarningFile, BoardFileKind::kText, nullptr, "the sysop"},
    {kChangeLogName, BoardFileKind::kText, nullptr, "every change"},
    {kLockFile, BoardFileKind::kLock, nullptr, "the first run that takes the lock"},
    {kStartCopy, BoardFileKind::kUsers, nullptr, "every start"},
    {kStartCopyNew, BoardFileKind::kWork, kStartCopy, "every start",
     "a copy of the user file that a start was making, perhaps cut short"},
    {kIntentFile, BoardFileKind::kWork, nullptr, "subscribe, change, kill, the event run",
     "what a change was about to do"},
    {kUserBackup, BoardFileKind::kWork, kUserFile, "subscribe, change, kill, the event run",
     "the whole user file as it was before a change"},
    {kRunOutFile, BoardFileKind::kWork, kRegisterFile, "subscribe, change, kill; the event run",
     "either the whole register as it was before a console command (its backup) or the "
     "entries an expiry run found ended (a list made from the register)"},
    {kNotifyFile, BoardFileKind::kWork, nullptr, "the event run",
     "the entries an expiry run found due a notice (a list made from the register)"},
    {kRegisterBackup, BoardFileKind::kWork, kRegisterFile, "the event run",
     "the whole register as it was before a pass of an expiry run"},
}};

}  // namespace

std::span<const BoardFileInfo> BoardFiles() { return kTable; }

std::string_view WorkFileHolds(std::string_view name) {
  const BoardFileInfo* f = FindBoardFile(name);
  // The first six rows give no holds, so it is null there and must not become a string_view.
  return f && f->holds ? f->holds : "";
}

const BoardFileInfo* FindBoardFile(std::string_view name) {
  for (const BoardFileInfo& f : kTable) {
    if (EqualIgnoringCase(std::string(name), f.name)) return &f;
  }
  return nullptr;
}

}  // namespace tw
