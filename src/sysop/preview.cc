// The preview is the expiry run itself on an overlay file system, then a
// comparison of the files it would leave with those on disk: so preview
// and run can never disagree.
#include "sysop/preview.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "data/board_files.h"
#include "data/cp437.h"
#include "data/number.h"
#include "data/runtime_error.h"
#include "frame/startup.h"
#include "screen/console.h"
#include "sysop/subscriptions.h"

namespace tw {
namespace {

struct PreviewOptions {
  std::optional<Date> date;
  std::string level = "0";
  std::string dir;
};

bool ParsePreviewArgs(const OptionArgs& args, PreviewOptions* o, std::string* error) {
  OptionWords words;
  if (!ParseOptionWords("--preview", args, {{"--date", true}, {"--level", true}}, 1, &words,
                        error)) {
    return false;
  }
  if (!words.plain.empty()) o->dir = words.plain[0];
  if (const std::string* level = words.Find("--level")) o->level = *level;
  const std::string* date = words.Find("--date");
  if (date && !ParseDateOption(*date, &o->date, error)) return false;
  return CheckLevelOption("--preview", o->level, error);
}

std::string Glyphs(const std::string& cp437) { return Cp437ToUtf8(cp437); }

// The file `path` on disk open for reading, as ReadBoardFile would read it;
// nullptr when it is missing or cannot be read so. `exact`: spelled as it
// stands on disk, not looked up.
std::unique_ptr<File> OpenOnDisk(FileSystem& disk, const std::string& path, bool exact = false) {
  std::string resolved = path;
  if (!exact && ResolveName(disk, path, &resolved) != 0) return nullptr;
  std::unique_ptr<File> file;
  if (disk.Open(resolved, OpenMode::kReadOnly, &file) != 0) return nullptr;
  std::uint64_t size = 0;
  if (file->Size(&size) != 0 || size > kReadLimit) return nullptr;
  return file;
}

// Lines written aside, then copied out only once the files behind them
// were read whole: a file that fails midway shows nothing, as one that
// cannot be read at all. Kept in an unnamed temporary file: on a large
// board they are many.
class Aside {
 public:
  Aside() : file_(std::tmpfile()) {
    if (!file_) file_ = memory_ = open_memstream(&buf_, &size_);
  }
  ~Aside() {
    if (file_) std::fclose(file_);
    std::free(buf_);
  }
  Aside(const Aside&) = delete;
  Aside& operator=(const Aside&) = delete;
  std::FILE* stream() { return file_; }
  bool empty() const { return std::ftell(file_) == 0; }
  void CopyTo(std::FILE* out) {
    std::fflush(file_);
    if (memory_) {
      std::fwrite(buf_, 1, size_, out);
      return;
    }
    std::rewind(file_);
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) std::fwrite(buf, 1, n, out);
  }

 private:
  std::FILE* file_;
  std::FILE* memory_ = nullptr;  // when no temporary file could be had
  char* buf_ = nullptr;
  std::size_t size_ = 0;
};

// Users whose level or start date the run would change.
bool ReportUsers(std::FILE* out, RecordReader& before, RecordReader& after) {
  Aside lines;
  std::fputs("\nUsers put back:\n", lines.stream());
  int shown = 0;
  std::size_t i = 0;
  const std::uint8_t *a, *b;
  while ((a = before.Next()) && (b = after.Next())) {
    ++i;
    USERS o, n;
    Decode(a, &o);
    Decode(b, &n);
    if (o.SECURITYLEVEL == n.SECURITYLEVEL && o.SUBSCRIPTIONDATE == n.SUBSCRIPTIONDATE) continue;
    std::fprintf(lines.stream(), "  %5zu  %s: level %d -> %d, start %s -> %s\n", i,
                 Glyphs(n.USERNAME.str()).c_str(), o.SECURITYLEVEL, n.SECURITYLEVEL,
                 StartDateText(o.SUBSCRIPTIONDATE).c_str(),
                 StartDateText(n.SUBSCRIPTIONDATE).c_str());
    ++shown;
  }
  if (shown == 0) std::fputs("  none\n", lines.stream());
  if (!before.Drain() || !after.Drain()) return false;
  lines.CopyTo(out);
  return true;
}

std::string EntryText(const REGISTRATION& r) {
  return Glyphs(r.USERNAME.str()) + " (" + std::to_string(r.SUBSCRIPTION) +
         (r.SUBSCRIPTION == 1 ? " year" : " years") + ", level " + std::to_string(r.NEWLEVEL) + ")";
}

// The run only drops entries and marks them: the new register is the old
// one with some left out and some NOTIFIED flags set.
bool ReportRegister(std::FILE* out, RecordReader& before, RecordReader& after) {
  Aside dropped, marked, unexpected;
  REGISTRATION n;
  bool have_new = false;
  auto next_new = [&] {
    const std::uint8_t* b = after.Next();
    if (b) Decode(b, &n);
    have_new = b != nullptr;
  };
  next_new();
  while (const std::uint8_t* a = before.Next()) {
    REGISTRATION o;
    Decode(a, &o);
    // An entry as kept, with only NOTIFIED allowed to differ.
    if (have_new && SameEntry(o, n, /*ignore_notified=*/true)) {
      if (o.NOTIFIED != n.NOTIFIED) std::fprintf(marked.stream(), "  %s\n", EntryText(o).c_str());
      next_new();
    } else {
      std::fprintf(dropped.stream(), "  %s\n", EntryText(o).c_str());
    }
  }
  // next_new moves have_new on: a while, as a compiler cannot see that.
  while (have_new) {
    std::fprintf(unexpected.stream(), "  unexpected new entry: %s\n", EntryText(n).c_str());
    next_new();
  }
  if (before.failed() || after.failed()) return false;
  auto list = [&](const char* title, Aside& items) {
    std::fprintf(out, "\n%s:\n", title);
    if (items.empty()) {
      std::fputs("  none\n", out);
    } else {
      items.CopyTo(out);
    }
  };
  list("Register entries dropped", dropped);
  list("Register entries marked notified", marked);
  unexpected.CopyTo(out);
  return true;
}

bool IsNoticeFile(const std::string& path) {
  std::string base = BaseName(path);
  if (base.size() < 4) return false;
  std::string ext = base.substr(base.size() - 4);
  for (char& c : ext) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return ext == ".BBS";
}

// Reads both files whole, block by block: whether each could be read
// (a null file cannot) and whether their bytes are the same.
void CompareFiles(File* a, File* b, bool* a_ok, bool* b_ok, bool* same) {
  *a_ok = a != nullptr;
  *b_ok = b != nullptr;
  *same = true;
  std::vector<std::uint8_t> x(65536), y(65536);
  bool a_end = !a, b_end = !b;
  while (!a_end || !b_end) {
    std::size_t ga = 0, gb = 0;
    if (!a_end) {
      if (a->Read(x.data(), x.size(), &ga) != 0) *a_ok = false, ga = 0;
      a_end = !*a_ok || ga < x.size();
    }
    if (!b_end) {
      if (b->Read(y.data(), y.size(), &gb) != 0) *b_ok = false, gb = 0;
      b_end = !*b_ok || gb < y.size();
    }
    // Both read in equal blocks: a difference in length or bytes shows
    // in the same round.
    if (ga != gb ||
        !std::equal(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(ga), y.begin())) {
      *same = false;
    }
  }
}

// What became of one file the run touched, or nullptr for nothing.
const char* FileFate(FileSystem& disk, OverlayFileSystem& view, const std::string& path) {
  // A file the run only appended to (the change log) is not read again.
  if (bool appended = false; view.OnlyAppended(path, &appended)) {
    return appended ? "appended to" : nullptr;
  }
  // The run spelled every path it touched as it stands on disk (it looked
  // each name up itself): no second look-up, which would list a notice
  // directory again for every notice not there yet.
  std::unique_ptr<File> before = OpenOnDisk(disk, path, /*exact=*/true);
  std::unique_ptr<File> after = view.ContentFile(path);
  bool readable = false, present = false, same = false;
  CompareFiles(before.get(), after.get(), &readable, &present, &same);
  if (before) before->Close();
  if (!present) return readable ? "removed" : nullptr;
  if (!readable) return "created";
  if (view.WasCreated(path)) return same ? "written again, unchanged" : "rewritten";
  return !same ? "changed" : nullptr;
}

// The notice files, then every other file the run would create, rewrite,
// rename away or erase.
// The first `touched` paths the view met are the run's.
void ReportFiles(std::FILE* out, FileSystem& disk, OverlayFileSystem& view, std::size_t touched) {
  for (bool notices : {true, false}) {
    std::fputs(notices ? "\nNotice files written:\n" : "\nOther files:\n", out);
    int shown = 0;
    view.ForEachTouched(
        [&](std::string_view touched_path) {
          const std::string path(touched_path);
          if (IsNoticeFile(path) != notices) return;
          const char* fate = FileFate(disk, view, path);
          if (!fate) return;
          std::fprintf(out, "  %s: %s\n", path.c_str(), fate);
          ++shown;
        },
        touched);
    if (shown == 0) std::fputs("  none\n", out);
  }
}

// The view's and the disk's copy of one board file, if both exist, each
// to be read record by record.
bool BothSides(FileSystem& disk, OverlayFileSystem& view, const std::string& name,
               std::size_t record_size, std::unique_ptr<RecordReader>* before,
               std::unique_ptr<RecordReader>* after) {
  std::string path = name;
  if (ResolveName(disk, name, &path) != 0) return false;
  std::unique_ptr<File> old_file = OpenOnDisk(disk, path);
  if (!old_file) return false;
  std::unique_ptr<File> new_file = view.ContentFile(path);
  if (!new_file) return false;
  // Each read to the size it has now and no further.
  std::uint64_t old_size = 0, new_size = 0;
  if (old_file->Size(&old_size) != 0 || new_file->Size(&new_size) != 0) return false;
  *before = std::make_unique<RecordReader>(std::move(old_file), record_size, old_size);
  *after = std::make_unique<RecordReader>(std::move(new_file), record_size, new_size);
  return true;
}

void ReportEnd(std::FILE* out, const PreviewRun& run) {
  if (run.code == 0) {
    // With the line it ends with on standard error.
    std::fputs("\nThe run would end normally (exit code 0).\n", out);
    if (!run.summary.empty()) std::fprintf(out, "  %s\n", run.summary.c_str());
    return;
  }
  std::fprintf(out, "\nThe run would stop: %s (exit code %d)\n", run.error.c_str(), run.code);
  if (!run.diagnostic.empty()) std::fprintf(out, "  twrgstr: %s\n", run.diagnostic.c_str());
  std::fputs(
      "What it changed before that is shown above; twrgstr --check tells how to\n"
      "recover from a leftover work file.\n",
      out);
}

}  // namespace

int RunPreview(const OptionArgs& args, const OptionContext& cx) {
  PreviewOptions o;
  std::string error;
  if (!ParsePreviewArgs(args, &o, &error)) return OptionFail(cx, error);
  // The run on the view reads no board file past the options' limit: one
  // that large is refused before it starts. The change log is only
  // appended to, never read, and the warning text is judged by the run's
  // own pre-flight, which the preview shows.
  for (const char* name : {kUserFile, kRegisterFile}) {
    bool missing = false;
    if (!CanReadBoardFile(*cx.fs, name, &error, &missing) && !missing) {
      if (error.find("too large") != std::string::npos) return OptionFail(cx, error);
    }
  }
  Date today = TodayOr(cx, o.date);
  std::vector<std::string> event_args = {"/E", o.level, o.dir};
  OverlayFileSystem view(cx.fs);
  // The run's console lines wait in an unnamed temporary file: on a large
  // board there is one for each user.
  std::FILE* lines = std::tmpfile();
  PreviewRun run =
      lines ? RunOnView(view, today, event_args, lines) : RunOnView(view, today, event_args);
  if (!run.refused.empty()) {
    if (lines) std::fclose(lines);
    return OptionFail(cx, run.refused);
  }
  // The paths the run touched; the reads below add none to them.
  const std::size_t touched = view.TouchedCount();

  std::fprintf(cx.out, "Preview of \"%s\" on %04u-%02u-%02u (level %d); nothing is written.\n",
               CommandTail(event_args).c_str(), today.year, today.month, today.day,
               LevelArgument(o.level));
  std::fputs("\nConsole:\n", cx.out);
  if (lines) {
    std::rewind(lines);
    bool at_start = true, cut = false;
    int c;
    // Each line as "  %s\n" prints it: a NUL ends what is shown of it.
    while ((c = std::fgetc(lines)) != EOF) {
      if (at_start) std::fputs("  ", cx.out);
      at_start = c == '\n';
      if (c == 0) cut = true;
      if (!cut || at_start) std::fputc(c, cx.out);
      if (at_start) cut = false;
    }
    if (!at_start) std::fputc('\n', cx.out);
    std::fclose(lines);
  }
  std::size_t start = 0;
  while (start < run.console.size()) {
    std::size_t nl = run.console.find('\n', start);
    if (nl == std::string::npos) nl = run.console.size();
    std::fprintf(cx.out, "  %s\n", run.console.substr(start, nl - start).c_str());
    start = nl + 1;
  }
  std::unique_ptr<RecordReader> before, after;
  if (BothSides(*cx.fs, view, kUserFile, kUserRecordSize, &before, &after)) {
    ReportUsers(cx.out, *before, *after);
  }
  if (BothSides(*cx.fs, view, kRegisterFile, kRegisterRecordSize, &before, &after)) {
    ReportRegister(cx.out, *before, *after);
  }
  ReportFiles(cx.out, *cx.fs, view, touched);
  ReportEnd(cx.out, run);
  // A script can gate on it: 1 when the run would stop.
  return run.code == 0 ? 0 : 1;
}

}  // namespace tw
