// The change log TWRGSTR.LOG: one line for every user record that a
// committed console command or an expiry run changed, appended and synced
// only once the change is on disk, so the log never claims a change that
// did not happen.
#pragma once

#include <cstdint>
#include <ctime>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/board_files.h"
#include "data/clock.h"
#include "data/file_system.h"
#include "data/records.h"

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
  // `changed` for the records the change is about.
  void Saw(const USERS& before, const USERS& after, bool changed, int years = -2);
  // The rewrite starts over from its first record: every line gathered
  // goes.
  void Restart();
  // Appends the lines to the board's log and forces them to disk; a
  // failure is the runtime error stop, and so is the loss of the lines
  // kept in the temporary file (a failed write of the log: 101). Call
  // only when the change is on disk.
  void Append(FileSystem& fs, std::source_location loc = std::source_location::current());

  // A line of its own, made by NoticeLine or RunLine, appended with the
  // others.
  void Add(std::string_view line);

  // The lines gathered so far, each without its newline.
  std::vector<std::string> lines() const;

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

}  // namespace tw
