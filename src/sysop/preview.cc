// The preview is the expiry run itself on an overlay file system, then a
// comparison of the files it would leave with those on disk: so preview
// and run can never disagree.
#include "sysop/preview.h"

#include <cstdio>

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

using Bytes = std::vector<std::uint8_t>;

std::string Glyphs(const std::string& cp437) { return Cp437ToUtf8(cp437); }

// Users whose level or start date the run would change.
void ReportUsers(std::FILE* out, const Bytes& before, const Bytes& after) {
  auto old_users = DecodeUserFile(before), new_users = DecodeUserFile(after);
  std::fputs("\nUsers put back:\n", out);
  int shown = 0;
  for (std::size_t i = 0; i < old_users.size() && i < new_users.size(); ++i) {
    const USERS &o = old_users[i], &n = new_users[i];
    if (o.SECURITYLEVEL == n.SECURITYLEVEL && o.SUBSCRIPTIONDATE == n.SUBSCRIPTIONDATE) continue;
    std::fprintf(out, "  %5zu  %s: level %d -> %d, start %s -> %s\n", i + 1,
                 Glyphs(n.USERNAME.str()).c_str(), o.SECURITYLEVEL, n.SECURITYLEVEL,
                 StartDateText(o.SUBSCRIPTIONDATE).c_str(),
                 StartDateText(n.SUBSCRIPTIONDATE).c_str());
    ++shown;
  }
  if (shown == 0) std::fputs("  none\n", out);
}

std::string EntryText(const REGISTRATION& r) {
  return Glyphs(r.USERNAME.str()) + " (" + std::to_string(r.SUBSCRIPTION) +
         (r.SUBSCRIPTION == 1 ? " year" : " years") + ", level " + std::to_string(r.NEWLEVEL) + ")";
}

// The run only drops entries and marks them: the new register is the old
// one with some left out and some NOTIFIED flags set.
void ReportRegister(std::FILE* out, const Bytes& before, const Bytes& after) {
  auto old_entries = DecodeRegisterFile(before), new_entries = DecodeRegisterFile(after);
  std::vector<std::string> dropped, marked;
  std::size_t j = 0;
  for (const REGISTRATION& o : old_entries) {
    // An entry as kept, with only NOTIFIED allowed to differ.
    if (j < new_entries.size() && SameEntry(o, new_entries[j], /*ignore_notified=*/true)) {
      if (o.NOTIFIED != new_entries[j].NOTIFIED) marked.push_back(EntryText(o));
      ++j;
    } else {
      dropped.push_back(EntryText(o));
    }
  }
  auto list = [&](const char* title, const std::vector<std::string>& items) {
    std::fprintf(out, "\n%s:\n", title);
    for (const auto& s : items) std::fprintf(out, "  %s\n", s.c_str());
    if (items.empty()) std::fputs("  none\n", out);
  };
  list("Register entries dropped", dropped);
  list("Register entries marked notified", marked);
  for (; j < new_entries.size(); ++j) {
    std::fprintf(out, "  unexpected new entry: %s\n", EntryText(new_entries[j]).c_str());
  }
}

bool IsNoticeFile(const std::string& path) {
  std::string base = BaseName(path);
  if (base.size() < 4) return false;
  std::string ext = base.substr(base.size() - 4);
  for (char& c : ext) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return ext == ".BBS";
}

// What became of one file the run touched, or nullptr for nothing.
const char* FileFate(FileSystem& disk, OverlayFileSystem& view, const std::string& path) {
  Bytes before;
  std::string error;
  bool missing = false;
  bool readable = ReadBoardFile(disk, path, &before, &error, &missing) && !missing;
  auto after = view.Content(path);
  if (!after) return readable ? "removed" : nullptr;
  if (!readable) return "created";
  if (view.WasCreated(path)) return *after == before ? "written again, unchanged" : "rewritten";
  return *after != before ? "changed" : nullptr;
}

// The notice files, then every other file the run would create, rewrite,
// rename away or erase.
void ReportFiles(std::FILE* out, FileSystem& disk, OverlayFileSystem& view,
                 const std::vector<std::string>& touched) {
  for (bool notices : {true, false}) {
    std::fputs(notices ? "\nNotice files written:\n" : "\nOther files:\n", out);
    int shown = 0;
    for (const std::string& path : touched) {
      if (IsNoticeFile(path) != notices) continue;
      const char* fate = FileFate(disk, view, path);
      if (!fate) continue;
      std::fprintf(out, "  %s: %s\n", path.c_str(), fate);
      ++shown;
    }
    if (shown == 0) std::fputs("  none\n", out);
  }
}

// The view's and the disk's copy of one board file, if both exist.
bool BothSides(FileSystem& disk, OverlayFileSystem& view, const std::string& name, Bytes* before,
               Bytes* after) {
  std::string error, path = name;
  bool missing = false;
  if (ResolveName(disk, name, &path) != 0) return false;
  if (!ReadBoardFile(disk, path, before, &error, &missing) || missing) return false;
  auto content = view.Content(path);
  if (!content) return false;
  *after = *content;
  return true;
}

void ReportEnd(std::FILE* out, const PreviewRun& run) {
  if (run.code == 0) {
    std::fputs("\nThe run would end normally (exit code 0).\n", out);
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
  // The run on the view holds what it reads in memory: a board file past
  // the options' limit is refused before it starts.
  for (const char* name : {kUserFile, kRegisterFile, kWarningFile, kChangeLogName}) {
    bool missing = false;
    if (!CanReadBoardFile(*cx.fs, name, &error, &missing) && !missing) {
      if (error.find("too large") != std::string::npos) return OptionFail(cx, error);
    }
  }
  Date today = TodayOr(cx, o.date);
  std::vector<std::string> event_args = {"/E", o.level, o.dir};
  OverlayFileSystem view(cx.fs);
  PreviewRun run = RunOnView(view, today, event_args);
  std::vector<std::string> touched = view.Touched();

  std::fprintf(cx.out, "Preview of \"%s\" on %04u-%02u-%02u (level %d); nothing is written.\n",
               CommandTail(event_args).c_str(), today.year, today.month, today.day,
               LevelArgument(o.level));
  std::fputs("\nConsole:\n", cx.out);
  std::size_t start = 0;
  while (start < run.console.size()) {
    std::size_t nl = run.console.find('\n', start);
    if (nl == std::string::npos) nl = run.console.size();
    std::fprintf(cx.out, "  %s\n", run.console.substr(start, nl - start).c_str());
    start = nl + 1;
  }
  Bytes before, after;
  if (BothSides(*cx.fs, view, kUserFile, &before, &after)) {
    ReportUsers(cx.out, before, after);
  }
  if (BothSides(*cx.fs, view, kRegisterFile, &before, &after)) {
    ReportRegister(cx.out, before, after);
  }
  ReportFiles(cx.out, *cx.fs, view, touched);
  ReportEnd(cx.out, run);
  // A script can gate on it: 1 when the run would stop.
  return run.code == 0 ? 0 : 1;
}

}  // namespace tw
