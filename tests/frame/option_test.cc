// What the sysop options share: every option that takes --date reads the
// same days and refuses the same words with the same line.
#include "frame/option.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/disk_board.h"
#include "sysop/check.h"
#include "sysop/log_view.h"
#include "sysop/preview.h"
#include "sysop/report.h"
#include "sysop/sysop_fixture.h"

namespace tw {
namespace {

// One option as the date tests call it. The words around --date are kept apart so that the day can
// stand last, as for --report, or in the middle, as for --preview.
struct DatedOption {
  const char* name;
  int (*run)(const OptionArgs&, const OptionContext&);
  OptionArgs before;  // words ahead of --date
  OptionArgs after;   // and behind it
};

// A new option that takes --date joins both date tests by a row here. Append it: the test of the
// days picks --preview by its index, 1.
const DatedOption kDatedOptions[] = {
    {"--report", RunReport, {"--csv"}, {}},
    {"--preview", RunPreview, {}, {"--level", "10", "notices"}},
};

// The smallest board the options can work on: one user with a register entry, the warning text and
// a notice directory.
void SmallBoard(MemFileSystem& fs) {
  fs.MakeDir("notices");
  fs.Put("WARNING.JVB", std::string("Renew.\r\n"));
  fs.Put("TWUSERS.DAT", UserBytes({MakeUser("Ann", 50, Stamp(2025, 12, 1))}));
  fs.Put("REGISTER.DAT", RegisterBytes({MakeEntry("Ann", 1)}));
}

// Builds a fresh board for each call, so outputs differ only through the option and the day. For
// --preview and 2024-02-29 the words become --date 2024-02-29 --level 10 notices.
OptionResult RunDated(const DatedOption& o, const std::string& day) {
  MemFileSystem fs;
  SmallBoard(fs);
  OptionArgs args = o.before;
  args.push_back("--date");
  args.push_back(day);
  args.insert(args.end(), o.after.begin(), o.after.end());
  return RunOption(o.run, args, fs);
}

TEST(DateOption, EveryOptionTakesTheSameDays) {
  for (const DatedOption& o : kDatedOptions) {
    std::string previous;
    // The first and last day of the accepted range, a leap day and an ordinary day between them.
    for (const char* day : {"1980-01-01", "2024-02-29", "2026-12-01", "2099-12-31"}) {
      OptionResult r = RunDated(o, day);
      EXPECT_EQ(r.code, 0) << o.name << " " << day << ": " << r.err;
      EXPECT_EQ(r.err, "") << o.name << " " << day;
      // The day is the one the option judges by, not the clock's.
      EXPECT_NE(r.out, previous) << o.name << " " << day;
      // Each output is compared with the one for the day before it in the list. As `previous`
      // starts out empty, the first round also demands that something was printed.
      previous = r.out;
    }
  }
  EXPECT_NE(RunDated(kDatedOptions[1], "2024-02-29").out.find(" on 2024-02-29 "),
            std::string::npos);
}

TEST(DateOption, EveryOptionRefusesTheSameWordsWithOneLine) {
  for (const DatedOption& o : kDatedOptions) {
    // Days missing from the calendar (2025 is no leap year), the days just outside 1980 to 2099,
    // and wrong shapes. "+026-12-22" has the right length and would get past a number reader that
    // takes a sign, and the last word begins with a full-width digit, which is not ASCII.
    for (const char* word : {"2026-02-30", "2025-02-29", "2026-04-31", "2026-13-01", "2026-00-10",
                             "1979-12-31", "2100-01-01", "2026-1-01", "2026/01/01", "",
                             "2026-12-22x", "+026-12-22", "２026-12-22"}) {
      OptionResult r = RunDated(o, word);
      EXPECT_EQ(r.code, kOptionError) << o.name << " " << word;
      // The line names --date and not the option it was given to, so one expected text serves
      // every row.
      EXPECT_EQ(r.err, std::string("twrgstr: --date: '") + word +
                           "' is not a day YYYY-MM-DD from 1980 to 2099\n")
          << o.name;
      EXPECT_EQ(r.out, "") << o.name << " " << word;
    }
  }
}

// Words a script could mistake for what it meant: each is one line on
// standard error and exit code 2, and the board is not read.
TEST(OptionWords, ConflictsRepeatsMissingValuesAndWrappedLevelsAreRefused) {
  // `line` is the start of the expected message, without the program's name. The levels in the
  // messages are what remains in a signed 16-bit number: 99999 - 131072 = -31073, 40000 - 65536 =
  // -25536, $10000 = 65536 gives 0, and -32769 + 65536 = 32767.
  struct Case {
    int (*run)(const OptionArgs&, const OptionContext&);
    OptionArgs args;
    const char* line;
  } cases[] = {
      {RunReport, {"--csv", "--json"}, "--report: --csv and --json exclude each other"},
      {RunReport, {"--json", "--csv"}, "--report: --json and --csv exclude each other"},
      {RunReport, {"--csv", "--csv"}, "--report: --csv is given twice"},
      {RunReport,
       {"--date", "2026-01-01", "--date", "2026-02-01"},
       "--report: --date is given twice"},
      {RunReport, {"--date"}, "--report: --date needs a value"},
      {RunReport, {"notices", "board"}, "--report: unexpected 'board'"},
      {RunReport, {"--sort", "size"}, "--sort: 'size' is not number, name, end or days"},
      {RunPreview, {"--date"}, "--preview: --date needs a value"},
      {RunPreview, {"--level", "10", "--level", "20"}, "--preview: --level is given twice"},
      {RunPreview, {"--level"}, "--preview: --level needs a value"},
      {RunPreview, {"a", "b"}, "--preview: unexpected 'b'"},
      {RunPreview,
       {"--level", "99999"},
       "--preview: --level 99999 is out of range: the run would use level -31073 (levels are "
       "-32768 to 32767)"},
      {RunPreview,
       {"--level", "$10000"},
       "--preview: --level $10000 is out of range: the run would use level 0"},
      {RunPreview,
       {"--level", "-32769"},
       "--preview: --level -32769 is out of range: the run would use level 32767"},
      {RunCheck, {"--level", "1", "--level", "1"}, "--check: --level is given twice"},
      {RunCheck, {"--level"}, "--check: --level needs a value"},
      {RunCheck,
       {"--level", "40000"},
       "--check: --level 40000 is out of range: the run would use level -25536"},
      {RunLogView, {"5", "6"}, "--log: unexpected '6'"},
  };
  for (const Case& c : cases) {
    MemFileSystem fs;
    SmallBoard(fs);
    int reads = 0;
    // The comma expression adds 1 to `reads` when the operation is an open, then returns 0 so that
    // the operation goes ahead. It counts opens without making them fail.
    fs.before_op = [&](FsOp op, const std::string&) { return reads += op == FsOp::kOpen, 0; };
    OptionResult r = RunOption(c.run, c.args, fs);
    const std::string words = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.code, kOptionError) << words;
    EXPECT_EQ(r.out, "") << words;
    // rfind from position 0 tests for a prefix, so a row may leave off the end of a long message,
    // as the one for $10000 does.
    EXPECT_EQ(r.err.rfind(std::string("twrgstr: ") + c.line, 0), 0u) << words << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << words << ": " << r.err;
    // The words must be refused before any board file is opened, so a bad command gives the same
    // answer whatever state the board is in.
    EXPECT_EQ(reads, 0) << words;
  }
  // The edges of the range are levels the run takes as they are.
  for (const char* level : {"32767", "-32768", "$7FFF", "$FFFFFFFF", "F"}) {
    MemFileSystem fs;
    SmallBoard(fs);
    // Only the refusal is ruled out here, because the preview may have other exit codes of its
    // own. $7FFF is 32767, and $FFFFFFFF read as a signed 32-bit number is -1, inside the range.
    OptionResult r = RunOption(RunPreview, {"--level", level, "notices"}, fs);
    EXPECT_NE(r.code, kOptionError) << level << ": " << r.err;
  }
}

// The host grows or shrinks a board file right after a reader opened it
// and learnt its size, at its first read, as a watcher of the board
// could: on the real file system, through a file whose first read does it.
class ChangedAtFirstRead final : public File {
 public:
  // Takes over the real file and the change to make. An empty `change` leaves a plain
  // pass-through.
  ChangedAtFirstRead(std::unique_ptr<File> file, std::function<void()> change)
      : file_(std::move(file)), change_(std::move(change)) {}
  int Read(std::uint8_t* buf, std::size_t n, std::size_t* got) override {
    // The exchange empties `change_` before the call, so the change happens once, ahead of the
    // first byte read and after the file was opened. Later reads go straight to the real file.
    if (change_) std::exchange(change_, nullptr)();
    // Counts what was asked for and not what came back: a read past the learnt size shows even
    // when the file is too short to fill it.
    read_ += n;
    return file_->Read(buf, n, got);
  }
  int Write(const std::uint8_t* buf, std::size_t n) override { return file_->Write(buf, n); }
  int Size(std::uint64_t* size) override { return file_->Size(size); }
  int Seek(std::uint64_t pos) override { return file_->Seek(pos); }
  int Sync() override { return file_->Sync(); }
  int Truncate() override { return file_->Truncate(); }
  int Close() override { return file_->Close(); }
  // Static because the reader under test owns the file and the test has no hold on it. It adds up
  // over all objects, so each round has to set it back to 0.
  static inline std::uint64_t read_ = 0;  // bytes asked for, of every such file

 private:
  std::unique_ptr<File> file_;
  std::function<void()> change_;
};

// The real file system with one file singled out: opening `name_` yields the wrapper above, and
// all other calls are passed on unchanged.
class ChangingDisk final : public FileSystem {
 public:
  ChangingDisk(std::string name, std::function<void()> change)
      : name_(std::move(name)), change_(std::move(change)) {}
  int Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* out) override {
    int rc = disk_->Open(path, mode, out);
    // The path is compared letter for letter, so a reader that opened the file under another
    // spelling would get it unwrapped and miss the change. A failed open leaves `out` alone, as
    // there is no file to wrap.
    if (rc == 0 && path == name_)
      *out = std::make_unique<ChangedAtFirstRead>(std::move(*out), change_);
    return rc;
  }
  int Create(const std::string& p, std::unique_ptr<File>* out) override {
    return disk_->Create(p, out);
  }
  int CreateNew(const std::string& p, std::unique_ptr<File>* out) override {
    return disk_->CreateNew(p, out);
  }
  int Rename(const std::string& a, const std::string& b) override { return disk_->Rename(a, b); }
  int Replace(const std::string& a, const std::string& b) override { return disk_->Replace(a, b); }
  int Erase(const std::string& p) override { return disk_->Erase(p); }
  int SyncDir(const std::string& d) override { return disk_->SyncDir(d); }
  int List(const std::string& d, std::vector<std::string>* names) override {
    return disk_->List(d, names);
  }
  bool Exists(const std::string& p) override { return disk_->Exists(p); }
  FileKind KindOf(const std::string& p) override { return disk_->KindOf(p); }
  int CanWriteIn(const std::string& d) override { return disk_->CanWriteIn(d); }
  int CanRemove(const std::string& p) override { return disk_->CanRemove(p); }
  int OpenDirectory(const std::string& p, std::unique_ptr<Directory>* out) override {
    return disk_->OpenDirectory(p, out);
  }
  std::string LastReason() const override { return disk_->LastReason(); }

 private:
  // Borrowed and not deleted here.
  FileSystem* disk_ = PosixFileSystem();
  std::string name_;
  std::function<void()> change_;
};

// Every reader of the options reads a board file by count, up to the size
// it had when opened: one grown meanwhile is read no further, one shrunk
// is not read short, and either ends the reader with the same line.
TEST(BoardFileReaders, AFileChangedAfterItsSizeWasLearntIsAnError) {
  using Reader = std::function<bool(FileSystem&, std::string*)>;
  // Brings four readers with different signatures to one shape: true for success, otherwise false
  // with the reason in `error`. What they read is thrown away, since only the outcome matters.
  const std::pair<const char*, Reader> readers[] = {
      {"ReadBoardFile",
       [](FileSystem& fs, std::string* error) {
         Bytes bytes;
         return ReadBoardFile(fs, "TWUSERS.DAT", &bytes, error);
       }},
      {"ForEachRecord",
       [](FileSystem& fs, std::string* error) {
         std::uint64_t size = 0;
         return ForEachRecord(
             fs, "TWUSERS.DAT", kUserRecordSize, [](const std::uint8_t*) {}, &size, error);
       }},
      {"ForEachBlock",
       [](FileSystem& fs, std::string* error) {
         std::uint64_t size = 0;
         return ForEachBlock(
             fs, "TWUSERS.DAT", [](const std::uint8_t*, std::size_t) {}, &size, error);
       }},
      {"RecordReader", [](FileSystem& fs, std::string* error) {
         RecordReader reader;
         if (!reader.Open(fs, "TWUSERS.DAT", kUserRecordSize, error)) return false;
         // Drain reports only success or failure, so a placeholder text is set here and the check
         // of the wording below leaves this reader out.
         if (reader.Drain()) return true;
         *error = "failed";
         return false;
       }}};
  const std::uint64_t size = 300 * kUserRecordSize;  // more than one block
  // Both new sizes are whole numbers of records, 12000 and 2 against 300, so a reader cannot
  // refuse the file merely for ending in a broken record.
  const std::pair<const char*, std::uint64_t> changes[] = {{"grown", size * 40},
                                                           {"shrunk", 2 * kUserRecordSize}};
  for (const auto& [reader, read] : readers) {
    for (const auto& [what, now] : changes) {
      DiskBoard board;
      DiskBoard::Write("TWUSERS.DAT", Bytes(size, 'u'));
      // The new size is copied under its own name because a structured binding cannot be captured
      // directly in C++17. The resize works on the same relative name that the reader opens.
      ChangingDisk disk("TWUSERS.DAT",
                        [now = now] { std::filesystem::resize_file("TWUSERS.DAT", now); });
      ChangedAtFirstRead::read_ = 0;
      std::string error;
      EXPECT_FALSE(read(disk, &error)) << reader << " " << what;
      if (std::string(reader) != "RecordReader") {
        // The expected line is built from the size at opening and the size after the change, so
        // the reader has to report both.
        EXPECT_EQ(error, ChangedText("TWUSERS.DAT", size, now)) << reader << " " << what;
      }
      // For the grown file this is the real test of the bound: forty times as much is there to
      // read, yet no more than the first size may be asked for in all.
      EXPECT_LE(ChangedAtFirstRead::read_, size) << reader << " " << what;
    }
  }
}

}  // namespace
}  // namespace tw
