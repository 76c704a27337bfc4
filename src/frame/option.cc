#include "frame/option.h"

#include <cstdio>
#include <new>
#include <utility>

#include "data/board_files.h"
#include "data/number.h"
#include "data/record_file.h"
#include "data/shown_text.h"

namespace tw {
namespace {

bool LeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && LeapYear(y) ? 29 : kDays[m - 1];
}

// Days since 1 March of year 0 (a proleptic Gregorian serial).
long Serial(int y, int m, int d) {
  if (m <= 2) --y;
  long era = (y >= 0 ? y : y - 399) / 400;
  long yoe = y - era * 400;
  long doy = (153L * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe;
}

}  // namespace

std::string Reason(FileSystem& fs, int code) { return FailureReason(&fs, code); }

int OptionFail(const OptionContext& cx, const std::string& message) {
  std::fprintf(cx.err, "twrgstr: %s\n", message.c_str());
  return kOptionError;
}

std::string AtWorkText(long pid) {
  return "a run of twrgstr is at work on this board (process " + std::to_string(pid) + ")";
}

std::optional<Date> ParseIsoDate(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  int field[3] = {0, 0, 0};
  const std::size_t starts[3] = {0, 5, 8}, lengths[3] = {4, 2, 2};
  for (int f = 0; f < 3; ++f) {
    for (std::size_t i = starts[f]; i < starts[f] + lengths[f]; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      field[f] = field[f] * 10 + (text[i] - '0');
    }
  }
  auto [y, m, d] = field;
  if (y < 1980 || y > 2099 || m < 1 || m > 12 || d < 1 || d > DaysInMonth(y, m)) {
    return std::nullopt;
  }
  return Date{static_cast<std::uint16_t>(y), static_cast<std::uint16_t>(m),
              static_cast<std::uint16_t>(d), DayOfWeek(y, m, d)};
}

bool ParseDateOption(const std::string& text, std::optional<Date>* date, std::string* error) {
  *date = ParseIsoDate(text);
  if (!*date) *error = "--date: '" + text + "' is not a day YYYY-MM-DD from 1980 to 2099";
  return date->has_value();
}

const std::string* OptionWords::Find(std::string_view name) const {
  for (const auto& [flag, value] : flags) {
    if (flag == name) return &value;
  }
  return nullptr;
}

bool ParseOptionWords(const std::string& option, const OptionArgs& args,
                      const std::vector<OptionFlag>& known, std::size_t plain, OptionWords* out,
                      std::string* error) {
  auto fail = [&](const std::string& what) {
    *error = option + ": " + what + " (see twrgstr --help)";
    return false;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    const OptionFlag* flag = nullptr;
    for (const OptionFlag& f : known) {
      if (word == f.name) flag = &f;
    }
    if (!flag) {
      if (word.rfind("--", 0) == 0 || out->plain.size() == plain) {
        return fail("unexpected '" + word + "'");
      }
      out->plain.push_back(word);
      continue;
    }
    if (out->Find(word)) return fail(word + " is given twice");
    for (const auto& [name, value] : out->flags) {
      for (const OptionFlag& f : known) {
        if (f.group && f.group == flag->group && name == f.name) {
          return fail(name + " and " + word + " exclude each other");
        }
      }
    }
    std::string value;
    if (flag->takes_value) {
      if (i + 1 == args.size()) return fail(word + " needs a value");
      value = args[++i];
    }
    out->flags.emplace_back(word, value);
  }
  return true;
}

bool CheckLevelOption(const std::string& option, const std::string& text, std::string* error) {
  std::optional<std::int32_t> v = ParseNumber(text);
  if (!v || (*v >= INT16_MIN && *v <= INT16_MAX)) return true;
  *error = option + ": --level " + text + " is out of range: the run would use level " +
           std::to_string(LevelArgument(text)) + " (levels are -32768 to 32767)";
  return false;
}

Date TodayOr(const OptionContext& cx, const std::optional<Date>& fixed) {
  return fixed ? *fixed : cx.clock->Today();
}

long DaysBetween(const Date& from, const DATETIME& to) {
  int m = to.MONTH < 1 ? 1 : (to.MONTH > 12 ? 12 : to.MONTH);
  int d = to.DAY < 1 ? 1 : to.DAY;
  if (d > DaysInMonth(to.YEAR, m)) d = DaysInMonth(to.YEAR, m);
  return Serial(to.YEAR, m, d) - Serial(from.year, from.month, from.day);
}

namespace {
// The option RunOnBoard runs, whose board directory the errors of the
// file readers name; they are handed only the file system.
thread_local const OptionContext* g_board = nullptr;
}  // namespace

std::string BoardFileText(const std::string& path) {
  if (!g_board || g_board->board_dir.empty()) return path;
  const std::string& dir = g_board->board_dir;
  return dir + (dir.back() == '/' ? "" : "/") + path;
}

bool LooksLikeBoard(FileSystem& fs) {
  // A live file moved to its backup, or a change's intent, is a board's
  // too: the one place recovery must be able to look at.
  for (const char* name :
       {kUserFile, kRegisterFile, kUserBackup, kRunOutFile, kRegisterBackup, kIntentFile}) {
    std::string path;
    if (ResolveName(fs, name, &path) != 0 || fs.KindOf(path) != FileKind::kNone) return true;
  }
  return false;
}

std::string NotABoardMessage(const std::string& dir) {
  return dir + " is not a board directory: it holds no " + kUserFile + " and no " + kRegisterFile +
         " (run twrgstr in the board's directory)";
}

namespace {

// The error of a board file that is not there: in a directory that is no
// board, that is the error; a board without its register is most often a
// new one.
std::string MissingError(FileSystem& fs, const std::string& name, const std::string& path) {
  std::string error = BoardFileText(path) + ": " + Reason(fs, 2);
  if (!g_board || g_board->board_dir.empty()) return error;
  if (!LooksLikeBoard(fs)) return NotABoardMessage(g_board->board_dir);
  if (EqualIgnoringCase(name, kRegisterFile)) {
    error += std::string("; a new board starts with an empty one: touch ") + kRegisterFile;
  }
  return error;
}

// Opens a board file for reading and gives its size; a missing one sets
// *missing (when given) with no error.
bool OpenBoardFile(FileSystem& fs, const std::string& name, std::string* on_disk,
                   std::unique_ptr<File>* file, std::uint64_t* size, std::string* error,
                   bool* missing) {
  if (missing) *missing = false;
  std::string& path = *on_disk;
  path = name;
  if (int rc = ResolveName(fs, name, &path)) {
    *error = BoardFileText(name) + ": cannot list its directory: " + Reason(fs, rc);
    return false;
  }
  int rc = fs.Open(path, OpenMode::kReadOnly, file);
  if (rc == 2 && missing) {
    *missing = true;
    return true;
  }
  if (rc == 2) {
    *error = MissingError(fs, name, path);
    return false;
  }
  if (rc == 0) rc = (*file)->Size(size);
  if (rc != 0) {
    *error = BoardFileText(path) + ": " + Reason(fs, rc);
    return false;
  }
  if (*size > kReadLimit) {
    *error = BoardFileText(path) + ": " + std::to_string(*size) + " bytes, too large to read";
    return false;
  }
  return true;
}

// A read of the file opened at `size` bytes, of which `done` are read:
// the next `n`, no more than are left of `size`, in *got. Fewer than that
// means the file shrank while it was read, which is an error as a file
// that has grown since is once its `size` bytes are read (Ended).
bool ReadCounted(FileSystem& fs, File& file, const std::string& path, std::uint64_t size,
                 std::uint64_t done, std::uint8_t* buf, std::size_t n, std::size_t* got,
                 std::string* error) {
  const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(n, size - done));
  *got = 0;
  if (int rc = want ? file.Read(buf, want, got) : 0) {
    *error = BoardFileText(path) + ": " + Reason(fs, rc);
    return false;
  }
  if (*got < want) {
    *error = ChangedText(path, size, done + *got);
    return false;
  }
  return true;
}

bool Ended(FileSystem& fs, File& file, const std::string& path, std::uint64_t size,
           std::string* error) {
  std::uint64_t now = 0;
  if (int rc = file.Size(&now)) {
    *error = BoardFileText(path) + ": " + Reason(fs, rc);
    return false;
  }
  if (now != size) *error = ChangedText(path, size, now);
  return now == size;
}

}  // namespace

std::string ChangedText(const std::string& path, std::uint64_t size, std::uint64_t now) {
  return BoardFileText(path) + ": changed while it was read (" + std::to_string(size) +
         " bytes when opened, " + std::to_string(now) + " now)";
}

int RunOnBoard(OptionRun run, const OptionArgs& args, const OptionContext& cx) {
  // One command, one listing of the board directory. --recover takes the
  // board lock before it looks at any name, so its names are never from
  // before the lock.
  KeepBoardNames names(*cx.fs);
  const OptionContext* outer = std::exchange(g_board, &cx);
  struct Restore {
    const OptionContext* outer;
    ~Restore() { g_board = outer; }
  } restore{outer};
  return run(args, cx);
}

bool ReadBoardFile(FileSystem& fs, const std::string& name, std::vector<std::uint8_t>* bytes,
                   std::string* error, bool* missing) {
  std::unique_ptr<File> file;
  std::uint64_t size = 0;
  std::string path;
  if (!OpenBoardFile(fs, name, &path, &file, &size, error, missing)) return false;
  if (!file) return true;  // missing
  try {
    bytes->resize(size);
  } catch (const std::bad_alloc&) {
    *error = BoardFileText(path) + ": " + std::to_string(size) + " bytes, too large to read";
    return false;
  }
  std::size_t got = 0;
  const bool ok =
      ReadCounted(fs, *file, path, size, 0, bytes->data(), bytes->size(), &got, error) &&
      Ended(fs, *file, path, size, error);
  file->Close();
  return ok;
}

bool CanReadBoardFile(FileSystem& fs, const std::string& name, std::string* error, bool* missing) {
  std::unique_ptr<File> file;
  std::uint64_t size = 0;
  std::string path;
  if (!OpenBoardFile(fs, name, &path, &file, &size, error, missing)) return false;
  if (file) file->Close();
  return true;
}

bool ForEachRecord(FileSystem& fs, const std::string& name, std::size_t record_size,
                   const std::function<void(const std::uint8_t*)>& each, std::uint64_t* size,
                   std::string* error) {
  std::unique_ptr<File> file;
  *size = 0;
  std::string path;
  if (!OpenBoardFile(fs, name, &path, &file, size, error, nullptr)) return false;
  std::vector<std::uint8_t> block(record_size * 256);
  // Read to the size it was opened at; a torn tail is left out.
  for (std::uint64_t done = 0; done < *size;) {
    std::size_t got = 0;
    if (!ReadCounted(fs, *file, path, *size, done, block.data(), block.size(), &got, error)) {
      return false;
    }
    for (std::size_t at = 0; at + record_size <= got; at += record_size) each(&block[at]);
    done += got;
  }
  if (!Ended(fs, *file, path, *size, error)) return false;
  file->Close();
  return true;
}

std::optional<bool> CompareInBlocks(
    FileSystem& fs, const std::string& a, const std::string& b, std::uint64_t size,
    const std::function<bool(std::uint64_t, const std::uint8_t*, const std::uint8_t*, std::size_t)>&
        same) {
  std::unique_ptr<File> fa, fb;
  if (fs.Open(a, OpenMode::kReadOnly, &fa) || fs.Open(b, OpenMode::kReadOnly, &fb)) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> x(64 * 1024), y(64 * 1024);
  for (std::uint64_t at = 0; at < size;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(x.size(), size - at));
    std::size_t got_a = 0, got_b = 0;
    if (fa->Read(x.data(), n, &got_a) || fb->Read(y.data(), n, &got_b) || got_a != n ||
        got_b != n) {
      return std::nullopt;
    }
    if (!same(at, x.data(), y.data(), n)) return false;
    at += n;
  }
  fa->Close();
  fb->Close();
  return true;
}

bool ForEachBlock(FileSystem& fs, const std::string& name,
                  const std::function<void(const std::uint8_t*, std::size_t)>& each,
                  std::uint64_t* size, std::string* error, bool* missing) {
  std::unique_ptr<File> file;
  *size = 0;
  std::string path;
  std::uint64_t opened = 0;
  if (!OpenBoardFile(fs, name, &path, &file, &opened, error, missing)) return false;
  *size = 0;
  if (!file) return true;  // missing
  std::vector<std::uint8_t> block(64 * 1024);
  while (*size < opened) {
    std::size_t got = 0;
    if (!ReadCounted(fs, *file, path, opened, *size, block.data(), block.size(), &got, error)) {
      return false;
    }
    each(block.data(), got);
    *size += got;
  }
  if (!Ended(fs, *file, path, opened, error)) return false;
  file->Close();
  return true;
}

RecordReader::RecordReader(std::unique_ptr<File> file, std::size_t record_size, std::uint64_t size)
    : file_(std::move(file)),
      record_size_(record_size),
      block_(record_size * 256),
      size_(size),
      left_(size),
      end_(false) {}

bool RecordReader::Open(FileSystem& fs, const std::string& name, std::size_t record_size,
                        std::string* error) {
  std::uint64_t size = 0;
  std::string path;
  std::unique_ptr<File> file;
  if (!OpenBoardFile(fs, name, &path, &file, &size, error, nullptr)) return false;
  *this = RecordReader(std::move(file), record_size, size);
  return true;
}

const std::uint8_t* RecordReader::Next() {
  if (at_ + record_size_ > got_) {
    if (end_ || failed_) return nullptr;
    // A record's bytes that a short read split from their rest are kept.
    const std::size_t kept = got_ - at_;
    std::copy(block_.begin() + static_cast<std::ptrdiff_t>(at_),
              block_.begin() + static_cast<std::ptrdiff_t>(got_), block_.begin());
    std::size_t got = 0;
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>(block_.size() - kept, left_));
    if (file_->Read(block_.data() + kept, want, &got) != 0) {
      failed_ = true;
      return nullptr;
    }
    // A known size read to its end, never past it; one that ends short of
    // it changed under the reader.
    if (left_ != kUnknownSize && got < want) failed_ = true;
    if (left_ != kUnknownSize) left_ -= got;
    end_ = got < want || left_ == 0;
    // Read to its size: a file grown since has changed under it too.
    std::uint64_t now = 0;
    if (left_ == 0 && (file_->Size(&now) != 0 || now != size_)) failed_ = true;
    at_ = 0;
    got_ = kept + got;
    if (record_size_ > got_) return nullptr;
  }
  const std::uint8_t* record = &block_[at_];
  at_ += record_size_;
  return record;
}

std::string JsonString(const std::string& s) {
  std::string q = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      q += '\\';
      q += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      q += buf;
    } else {
      q += static_cast<char>(c);
    }
  }
  return q + "\"";
}

std::string ShellQuote(const std::string& path) {
  if (path.find_first_not_of(
          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-/") ==
      std::string::npos) {
    return path;
  }
  // A byte that is no printable character would reach the terminal raw
  // inside plain quotes: such a path is written in $'...', where every
  // byte outside printable ASCII is \xHH and the shell reads it back the
  // same.
  if (!IsShownAsIs(path)) {
    std::string q = "$'";
    for (unsigned char c : path) {
      if (c == '\'' || c == '\\') {
        q += '\\';
        q += static_cast<char>(c);
      } else if (c >= 0x20 && c < 0x7F) {
        q += static_cast<char>(c);
      } else {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\x%02x", c);
        q += buf;
      }
    }
    return q + "'";
  }
  std::string q = "'";
  for (char c : path) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

}  // namespace tw
