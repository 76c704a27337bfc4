// What every sysop option shares: where it reads and writes, its error
// line, and the date and file helpers of the read-only views.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/board_files.h"
#include "data/clock.h"
#include "data/datetime.h"
#include "data/file_system.h"

namespace tw {

// The platform of one option run; tests pass their own.
struct OptionContext {
  FileSystem* fs;
  Clock* clock;
  std::FILE* out;
  std::FILE* err;
  // The board directory (the current one) as an absolute path, for the
  // errors about its files while RunOnBoard runs the option; "" names no
  // directory and leaves the errors with the bare file names.
  std::string board_dir = "";
};

using OptionArgs = std::vector<std::string>;  // the words after the option
using OptionRun = int (*)(const OptionArgs& args, const OptionContext& cx);

// Runs one option as one command on the board: the board directory is
// listed at most once (see KeepBoardNames), and the errors of
// ReadBoardFile, CanReadBoardFile and ForEachRecord name the file in
// cx.board_dir ("/home/bbs/TWUSERS.DAT: ..."), or say that the directory
// is no board at all when a file is missing from one that holds neither
// TWUSERS.DAT nor REGISTER.DAT.
int RunOnBoard(OptionRun run, const OptionArgs& args, const OptionContext& cx);

// The file `path` of the board directory as the errors name it: in the
// board directory of the option RunOnBoard runs, when it names one.
std::string BoardFileText(const std::string& path);
// Whether the board directory holds TWUSERS.DAT or REGISTER.DAT, or a
// backup of one or an intent, names matched ignoring case (a failed listing counts as a board: its
// own error is the one to give).
bool LooksLikeBoard(FileSystem& fs);
// "DIR is not a board directory: ..." with what to do.
std::string NotABoardMessage(const std::string& dir);

// Exit codes of the options besides 0 (and 1, which --check gives when
// the board needs the sysop).
inline constexpr int kOptionError = 2;

// "a run of twrgstr is at work on this board (process 812)": the words of
// the read-only options for the lock held by a live process, whose work
// files are no leftovers of an interrupted change.
std::string AtWorkText(long pid);

// One line "twrgstr: MESSAGE" on the error stream; returns kOptionError.
int OptionFail(const OptionContext& cx, const std::string& message);

// YYYY-MM-DD, a real calendar day the board's clock can hold (1980-2099).
std::optional<Date> ParseIsoDate(std::string_view text);
// The word after --date, for every option that takes one: sets *date, or
// gives false with *error the option's message about the word.
bool ParseDateOption(const std::string& text, std::optional<Date>* date, std::string* error);
// The words after an option: flags ("--csv"), flags with a value
// ("--date DAY") and up to `plain` words that are no flag (a DIR). A flag
// given twice, two flags of one nonzero `group`, a flag without its value
// and any other word are an error: false, with *error the option's line.
struct OptionFlag {
  const char* name;
  bool takes_value = false;
  int group = 0;
};
struct OptionWords {
  std::vector<std::pair<std::string, std::string>> flags;  // name, value
  std::vector<std::string> plain;
  // The value of a flag given, or nullptr.
  const std::string* Find(std::string_view name) const;
};
bool ParseOptionWords(const std::string& option, const OptionArgs& args,
                      const std::vector<OptionFlag>& known, std::size_t plain, OptionWords* out,
                      std::string* error);
// The word after --level, as the run reads it: a number the run would
// wrap is an error that names the level the run would use.
bool CheckLevelOption(const std::string& option, const std::string& text, std::string* error);

// The date given by --date, or today from the clock.
Date TodayOr(const OptionContext& cx, const std::optional<Date>& fixed);

// Days from `from` to `to`. A stored date that is no calendar day counts
// as the last real day before it passes: 31 April as 30 April, month 0
// as 1 January.
long DaysBetween(const Date& from, const DATETIME& to);

// Why the last operation on `fs` failed with `code`, in the system's
// words where it has them.
std::string Reason(FileSystem& fs, int code);

// Every reader below reads a board file up to the size it had when it was
// opened, by count and never past it: a file that shrinks or grows
// meanwhile is an error, this line.
std::string ChangedText(const std::string& path, std::uint64_t size, std::uint64_t now);

// The whole file under its DOS name, matched ignoring case. On failure
// *error is "NAME: cause" and the result is false; a missing file sets
// *missing (when given) instead of being an error.
// A file larger than kReadLimit, or one the memory cannot hold, is an
// error too ("NAME: N bytes, too large to read"): a board file that size
// is no board file, and the option ends with one line instead of dying.
bool ReadBoardFile(FileSystem& fs, const std::string& name, std::vector<std::uint8_t>* bytes,
                   std::string* error, bool* missing = nullptr);

// The most the read-only options read of one board file: 1 GiB, over three
// million user records.
inline constexpr std::uint64_t kReadLimit = kRecordFileLimit;

// Whether the file can be opened for reading and is within the limit; the
// same errors as ReadBoardFile (a missing file too when `missing` is not
// given).
bool CanReadBoardFile(FileSystem& fs, const std::string& name, std::string* error,
                      bool* missing = nullptr);

// The whole records of a file, one at a time in file order, read in blocks
// so that memory stays the same whatever the file's size; *size is the
// file's length (a torn tail is not handed out). The same errors as
// ReadBoardFile, the size limit included.
bool ForEachRecord(FileSystem& fs, const std::string& name, std::size_t record_size,
                   const std::function<void(const std::uint8_t*)>& each, std::uint64_t* size,
                   std::string* error);

// The first `size` bytes of two files (spellings on disk), read side by
// side in blocks of at most 64 KB, each pair handed to `same` with its
// offset: false as soon as `same` says so, true when every pair passed,
// nothing when either file cannot be read that far.
std::optional<bool> CompareInBlocks(
    FileSystem& fs, const std::string& a, const std::string& b, std::uint64_t size,
    const std::function<bool(std::uint64_t at, const std::uint8_t* x, const std::uint8_t* y,
                             std::size_t n)>& same);

// The whole file in blocks of at most 64 KB, each handed to `each` in
// turn: its bytes as ReadBoardFile would give them, in bounded memory.
// The same errors, the size limit included; *size is the length read.
bool ForEachBlock(FileSystem& fs, const std::string& name,
                  const std::function<void(const std::uint8_t*, std::size_t)>& each,
                  std::uint64_t* size, std::string* error, bool* missing = nullptr);

// The whole records of a file read one at a time on demand, for walking
// two files side by side. Open has the errors of ForEachRecord.
class RecordReader {
 public:
  RecordReader() = default;
  // A file already open for reading, from its start.
  // With `size`, the size it was opened at: it reads that far and no
  // further, and a file that ends short of it fails (failed()).
  static constexpr std::uint64_t kUnknownSize = UINT64_MAX;
  RecordReader(std::unique_ptr<File> file, std::size_t record_size,
               std::uint64_t size = kUnknownSize);
  bool Open(FileSystem& fs, const std::string& name, std::size_t record_size, std::string* error);
  // The next whole record, valid until the next call; nullptr at the end
  // (a torn tail is left out) or on a failed read, which failed() tells.
  const std::uint8_t* Next();
  bool failed() const { return failed_; }
  // The size the file was opened at (kUnknownSize when not told).
  std::uint64_t size() const { return size_; }
  // Reads on to the end, so that a failure anywhere in the file is known:
  // false when there was one.
  bool Drain() {
    while (Next()) {
    }
    return !failed_;
  }

 private:
  std::unique_ptr<File> file_;
  std::size_t record_size_ = 0;
  std::vector<std::uint8_t> block_;
  std::uint64_t size_ = kUnknownSize;  // the size it was opened at
  std::uint64_t left_ = kUnknownSize;  // of that, not yet read
  std::size_t at_ = 0, got_ = 0;
  bool end_ = true, failed_ = false;
};

// A string as JSON writes it, in quotes: the quote and the backslash
// escaped, control bytes as \u00XX.
std::string JsonString(const std::string& s);
// A path as a shell reads it back: as it stands when it holds only safe
// characters, else in single quotes.
std::string ShellQuote(const std::string& path);

}  // namespace tw
