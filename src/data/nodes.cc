/*
 * Finds out which other processes have a record file open, words them for a message, and holds a
 * change back until there are none. The waiting itself is left to the caller's function, which
 * runs between two looks. The notice about keeping nodes out is separate: one replaceable function
 * and one flag, shared by the whole program.
 */
#include "data/nodes.h"

#include "data/board_files.h"
#include "data/record_file.h"
#include "data/standard_output.h"

namespace tw {
namespace {

std::string OneHolder(const FileHolder& h) {
  std::string text = std::to_string(h.pid);
  if (!h.command.empty()) text += " (" + h.command + ")";
  return text;
}

void OnStandardError(const std::string& line) { WriteErrorLine("twrgstr: " + line); }

std::function<void(const std::string&)>& KeepOutNotice() {
  static std::function<void(const std::string&)> notice = OnStandardError;
  return notice;
}

bool g_keep_out_told = false;

}  // namespace

std::string HoldersText(const std::vector<FileHolder>& holders) {
  std::vector<const FileHolder*> known;
  for (const FileHolder& h : holders) {
    if (h.pid > 0) known.push_back(&h);
  }
  if (known.empty()) return "a process whose number is not known";
  std::string text = known.size() == 1 ? "process " : "processes ";
  for (std::size_t i = 0; i < known.size(); ++i) {
    // Three holders read "1, 2 and 3": the last is joined by "and", those before it by commas.
    if (i > 0) text += i + 1 == known.size() ? " and " : ", ";
    text += OneHolder(*known[i]);
  }
  return text;
}

std::optional<HeldFile> FindHeldRecordFile(FileSystem& fs, std::source_location loc) {
  // The user file comes first, so while it is held the register is not looked at.
  for (const char* dos_name : {kUserFile, kRegisterFile}) {
    HeldFile held{DiskNameOf(fs, dos_name, PlaceOf(loc, 7)), {}};
    if (int rc = fs.FindHolders(held.name, &held.holders)) {
      FileError(&fs, rc, PlaceOf(loc, 7),
                "look for the processes that have " + held.name + " open");
    }
    if (!held.holders.empty()) return held;
  }
  return std::nullopt;
}

void AwaitNoHolders(FileSystem& fs, const NodeWaiting& waiting, std::source_location loc) {
  for (bool first = true;; first = false) {
    // Each round looks at both files afresh, so one opened during the wait is noticed too.
    std::optional<HeldFile> held = FindHeldRecordFile(fs, loc);
    if (!held) return;
    waiting(first, *held);
  }
}

void SetKeepOutNotice(std::function<void(const std::string& line)> notice) {
  KeepOutNotice() = notice ? std::move(notice) : OnStandardError;
  // A new notice gets its own first telling.
  g_keep_out_told = false;
}

void TellKeepOutFailed(const std::string& why) {
  if (g_keep_out_told) return;
  // Set before the call, so a notice that leads back here does not repeat itself.
  g_keep_out_told = true;
  KeepOutNotice()(why + "; a node that opens the file while it is written may read it short");
}

}  // namespace tw
