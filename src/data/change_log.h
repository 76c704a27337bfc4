// The change log TWRGSTR.LOG: one line for every user record that a
// committed console command or an expiry run changed, appended and synced
// only once the change is on disk, so the log never claims a change that
// did not happen.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/board_files.h"
#include "data/clock.h"
#include "data/file_system.h"
#include "data/intent.h"
#include "data/record_edits.h"
#include "data/records.h"
#include "data/replace.h"

namespace tw {

// The lines of one change, gathered while its user file is rewritten.
// They are kept packed, as the log will hold them; past kSpillSize they
// wait in an unnamed temporary file, so a run that changes every one of a
// million users holds no more of them in memory than a small one.
class ChangeLog {
 public:
  static constexpr std::size_t kSpillSize = 4 << 20;

  // `what`: "subscribe", "change", "kill" or "expire"; `years` of the
  // subscription, or -1 when the change has none (a kill).
  // The lines are stamped with `clock`'s moment as each record is seen.
  ChangeLog(Clock& clock, std::string what, int years = -1)
      : clock_(clock), what_(std::move(what)), years_(years) {}
  ~ChangeLog();
  ChangeLog(const ChangeLog&) = delete;
  ChangeLog& operator=(const ChangeLog&) = delete;

  // Every record of the rewrite, in file order, as read and as written;
  // `changed` for the records the change is about, each of which gets its
  // ChangeLine and its FieldsLine.
  void Saw(const USERS& before, const USERS& after, bool changed, int years = -2);
  // The rewrite starts over from its first record: every line gathered
  // goes.
  void Restart();
  // Appends the lines to the board's log and forces them to disk (the
  // change's BeginLine first, for its first lines); a
  // failure is the runtime error stop, and so is the loss of the lines
  // kept in the temporary file (a failed write of the log: 101). Call
  // only when the change is on disk.
  void Append(FileSystem& fs, std::source_location loc = std::source_location::current());

  // Append writes at least the change's BeginLine, with no other line:
  // a change that wrote nothing still stands in the log.
  void AppendEvenEmpty() { even_empty_ = true; }

  // A line of its own, made by NoticeLine or RunLine, appended with the
  // others.
  void Add(std::string_view line);

  // The lines gathered so far, each without its newline.
  std::vector<std::string> lines() const;

  Clock& clock() { return clock_; }

 private:
  // Moves the packed lines to the temporary file.
  void Spill();
  void Reset();

  Clock& clock_;
  std::string what_;
  int years_;
  std::int32_t number_ = 0;
  std::string text_;           // the lines not yet spilled, each with its "\n"
  int spill_fd_ = -1;          // the temporary file, or -1
  std::uint64_t spilled_ = 0;  // bytes in it, all before `text_`
  int spill_error_ = 0;        // errno of a failed spill: the lines are lost
  bool even_empty_ = false;
};

// "2026-12-22T03:15:02 subscribe user 2 "Ann" level 10 -> 50 start
// 2026-12-22 years 1": the name as UTF-8 of its CP437 characters with
// control bytes, the quote and the backslash escaped (\x1b, \", \\).
std::string ChangeLine(std::time_t when, const std::string& what, std::int32_t user,
                       const USERS& before, const USERS& after, int years);

// "2026-12-22T03:15:02 notice user 5 "Ann" file notices/5.BBS": the
// event run wrote the renewal notice of user 5 into that file. Name and
// path escaped as in ChangeLine.
std::string NoticeLine(std::time_t when, std::int32_t user, std::string_view name,
                       const std::string& path);

// "2026-12-22T03:15:02 run level 10: 3 users put back, ...": what one
// event run did, its last line; `summary` starts with kRunLineStart.
inline constexpr std::string_view kRunLineStart = "run level ";
std::string RunLine(std::time_t when, const std::string& summary);
// Whether a line of the log is such a summary.
bool IsRunLine(std::string_view line);

// --- The lines that let a change be undone. Every change that logs a
// line begins with a BeginLine, which Append writes before the first
// lines appended while the change's intent is on disk; each user record it rewrites gets a
// FieldsLine after its ChangeLine, and each register entry it drops, adds or marks an EntryLine.
// Bytes are lower-case hex; a position counts the entries of the register as the rewrite left it,
// from 0.

// "2026-12-22T03:15:02 begin subscribe "Ann" level 50 years 1": the first
// line of one change (`what` as BeginText makes it).
std::string BeginLine(std::time_t when, const std::string& what);
// "subscribe "Ann" level 50 years 1", "kill "Ann" level 10", "run level
// 10", "undo at 1234 of 2026-12-22T03:15:02 subscribe "Ann" ...".
std::string BeginText(const std::string& what, std::string_view name, int level, int years);

// The text of the change an intent is about.
std::string BeginTextOf(const Intent& intent);

// "2026-12-22T03:15:02 fields user 2 name 416e6e level 10 -> 50 date
// 00000000 -> 5a960000": the two fields a change writes, exactly, before
// and after, with the name the record bore.
std::string FieldsLine(std::time_t when, std::int32_t user, const USERS& before,
                       const USERS& after);

// The entry lines of a register rewrite:
//   "... entry dropped at 3 around 0123456789abcdef bytes HEX": the entry
//     stood where the rewritten file now has its entry 3; `around` is
//     NeighboursPrint of the entries on either side of that place;
//   "... entry added at 0 bytes HEX";
//   "... entry marked at 2 bytes OLD -> NEW" (or "unmarked"): rewritten in
//     place, NOTIFIED set (or cleared).
std::string DroppedLine(std::time_t when, std::uint64_t at, std::uint64_t around,
                        const REGISTRATION& entry);
std::string AddedLine(std::time_t when, std::uint64_t at, const REGISTRATION& entry);
std::string MarkedLine(std::time_t when, std::uint64_t at, const REGISTRATION& before,
                       const REGISTRATION& after);
// The entries before and after a place of the register, nullptr at an
// end, in one hash.
std::uint64_t NeighboursPrint(const REGISTRATION* before, const REGISTRATION* after);

// One line of the forms above, read back.
struct UndoLine {
  enum Kind { kBegin, kFields, kDropped, kAdded, kMarked };
  Kind kind = kBegin;
  std::string stamp;  // the line's time stamp
  std::string text;   // a BeginLine's text
  // A FieldsLine.
  std::int32_t user = 0;
  std::string name;
  std::int16_t level_before = 0, level_after = 0;
  std::int32_t date_before = 0, date_after = 0;
  // An entry line; `entry` is the entry dropped or added, or marked as it
  // was before, `marked` as it was left.
  std::uint64_t at = 0, around = 0;
  REGISTRATION entry, marked;
};
std::optional<UndoLine> ParseUndoLine(std::string_view line);

// The entry lines of one register rewrite, made from its hooks: every
// record written that was not in the old file, every old record, and the
// end of the copy (a dropped entry's later neighbour is known only then).
class EntryLog {
 public:
  explicit EntryLog(ChangeLog& log) : log_(log) {}
  void Added(const REGISTRATION& r);
  void Saw(const REGISTRATION& before, const REGISTRATION& after, EditAction action);
  void Finish();
  // Hooks that feed this log, and append it once the new file is on disk.
  ReplaceHooks<REGISTRATION> Hooks(FileSystem& fs);

 private:
  void Wrote(const REGISTRATION& r);
  ChangeLog& log_;
  std::uint64_t written_ = 0;
  std::optional<REGISTRATION> last_;   // the last record written
  std::vector<REGISTRATION> pending_;  // dropped since it
};

// The program's lines are a few hundred bytes; a longer one is no line of
// the log and is not held in memory.
inline constexpr std::size_t kLongestLogLine = 64 * 1024;

// Calls f with each line of `file` from where it stands, read in blocks:
// a line longer than kLongestLogLine is none of the program's and is
// passed over, a last line without its LF counts. A failed read ends it.
template <typename F>
void ForEachLogLine(File& file, F f) {
  std::vector<std::uint8_t> block(64 * 1024);
  std::string line;
  bool too_long = false;
  std::size_t got = 0;
  while (file.Read(block.data(), block.size(), &got) == 0 && got > 0) {
    for (std::size_t i = 0; i < got; ++i) {
      if (block[i] == '\n') {
        if (!too_long) f(line);
        line.clear();
        too_long = false;
      } else if (line.size() == kLongestLogLine) {
        too_long = true;
      } else {
        line += static_cast<char>(block[i]);
      }
    }
    if (got < block.size()) break;
  }
  if (!too_long && !line.empty()) f(line);
}

}  // namespace tw
