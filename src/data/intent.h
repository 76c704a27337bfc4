// The intent of a change: before its first change, each console command and
// the event run write down what they are about to do, with all that is
// needed to finish it, and force it to disk; it is erased once the change
// is complete. While it is there the change may be half done, and
// `twrgstr --recover` finishes it from the intent and the files.
//
// The file is text, one "key value" line each, string values in hex so any
// byte of a name survives; its last line "end CHECKSUM" covers the others.
// An intent without a valid end was cut short while being written, before
// anything was changed, and claims nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <source_location>
#include <string>

#include "data/board_files.h"
#include "data/datetime.h"
#include "data/file_system.h"

namespace tw {

enum class IntentKind { kSubscribe, kChange, kKill, kEvent, kUndo };
const char* IntentKindName(IntentKind kind);

// A 64-bit FNV-1a of a file's bytes, with its length.
struct Fingerprint {
  std::uint64_t size = 0;
  std::uint64_t hash = 0;
  bool operator==(const Fingerprint&) const = default;
};
Fingerprint FingerprintOf(const std::uint8_t* data, std::size_t size);
// The fingerprint of the bytes so far followed by these: a file read in
// blocks, each given in turn from FingerprintOf(nullptr, 0), has the
// fingerprint of its bytes read whole.
Fingerprint FingerprintMore(Fingerprint so_far, const std::uint8_t* data, std::size_t size);

struct Intent {
  IntentKind kind = IntentKind::kSubscribe;
  // The console's user name (a kill's too), as its bytes.
  std::string name;
  // The level typed (the run's level argument for the event), the years
  // of a subscribe or change.
  std::int16_t level = 0;
  std::uint16_t years = 0;
  // The day the change runs: a subscribe's new start date.
  DATETIME today;
  // The event's arguments as it was started: level and notice directory.
  std::string level_argument;
  std::string notice_dir;
  // What the change log held before: the change's lines follow it.
  std::uint64_t log_size = 0;
  // The spellings of the user file and the register on disk: recovery
  // puts a backup back under them.
  std::string users_file = kUserFile;
  std::string register_file = kRegisterFile;
  // The register before a console change: it tells whether the rewrite of
  // the register is still to come.
  Fingerprint register_before;
  // The event run's summary line, written to the change log at its end
  // (by recovery, when the run was interrupted); "" for none.
  std::string run_summary;
  // An undo's: the change undone, the bytes [undo_from, undo_to) of the
  // change log, and its first line there without the word "begin"
  // ("2026-12-22T03:15:02 subscribe "Ann" level 50 years 1").
  std::uint64_t undo_from = 0, undo_to = 0;
  std::string undo_of;
};

// The file's text for `intent`, and the intent read back from a text;
// nothing when the text is cut short or altered.
std::string IntentText(const Intent& intent);
std::optional<Intent> ParseIntent(const std::string& text);

// Writes the intent, with the spellings the live files have now, under
// the board's intent name, which must not exist, and forces it and its
// directory entry to disk; a failure is the runtime error stop at `loc`.
void RecordIntent(FileSystem& fs, Intent intent,
                  std::source_location loc = std::source_location::current());
// The intent on disk, nothing when there is none or it claims nothing
// (cut short); a failed read is the runtime error stop at `loc`.
std::optional<Intent> ReadIntent(FileSystem& fs,
                                 std::source_location loc = std::source_location::current());
// Erases it, durably: the change is complete.
void ClearIntent(FileSystem& fs, std::source_location loc = std::source_location::current());

// The size of the change log, 0 when there is none; a failure is the
// runtime error stop at `loc`.
std::uint64_t ChangeLogSize(FileSystem& fs,
                            std::source_location loc = std::source_location::current());

}  // namespace tw
