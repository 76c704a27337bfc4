#include "sysop/run_effects.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "data/board_files.h"
#include "data/overlay_file_system.h"
#include "frame/option.h"
#include "sysop/log_view.h"

namespace tw {
namespace {

using Bytes = std::vector<std::uint8_t>;

// "12.BBS" (any case) gives 12; anything else 0.
std::int32_t NoticeUser(const std::string& path) {
  std::string base = BaseName(path);
  if (base.size() < 5) return 0;
  std::string ext = base.substr(base.size() - 4);
  for (char& c : ext) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  std::string stem = base.substr(0, base.size() - 4);
  if (ext != ".BBS" || stem.find_first_not_of("0123456789") != std::string::npos) return 0;
  return static_cast<std::int32_t>(std::strtol(stem.c_str(), nullptr, 10));
}

// The report's notice directory: empty, and it only counts whom the run
// writes a notice for. The view hands it to the run as it is, so a night
// of a million notices costs the view nothing for them.
class NoticeCounter final : public Directory {
 public:
  explicit NoticeCounter(UserSet* noticed) : noticed_(noticed) {}
  const std::string& path() const override { return path_; }
  int Create(const std::string& name, std::unique_ptr<File>* out) override {
    noticed_->Insert(NoticeUser(name));
    *out = std::make_unique<NullFile>();
    return 0;
  }
  int List(std::vector<std::string>* names) override {
    names->clear();
    return 0;
  }
  int Sync(const std::vector<std::string>&) override { return 0; }

 private:
  UserSet* noticed_;
  std::string path_ = kReportNoticeDir;
};

// The board as it is, with kReportNoticeDir as an empty directory this
// user may write: the view below the run sees it, and nothing on the
// board is asked about it.
class WithNoticeDir final : public FileSystem {
 public:
  WithNoticeDir(FileSystem* base, UserSet* noticed) : base_(base), noticed_(noticed) {}

  int Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* out) override {
    if (Inside(path) || Log(path)) return 2;
    // The warning text is read as the run reads it, within its bound:
    // a text past it stops the run foreseen, as it would stop the run.
    return base_->Open(path, mode, out);
  }
  int Create(const std::string& path, std::unique_ptr<File>* out) override {
    return Inside(path) ? 5 : base_->Create(path, out);
  }
  int CreateNew(const std::string& path, std::unique_ptr<File>* out) override {
    return Inside(path) ? 5 : base_->CreateNew(path, out);
  }
  int Rename(const std::string& from, const std::string& to) override {
    return base_->Rename(from, to);
  }
  int Replace(const std::string& from, const std::string& to) override {
    return base_->Replace(from, to);
  }
  int Erase(const std::string& path) override { return Inside(path) ? 2 : base_->Erase(path); }
  int SyncDir(const std::string& dir) override { return Ours(dir) ? 0 : base_->SyncDir(dir); }
  int List(const std::string& dir, std::vector<std::string>* names) override {
    if (!Ours(dir)) {
      int rc = Trimmed(dir).empty() ? ListBoard(*base_, names) : base_->List(dir, names);
      if (Trimmed(dir).empty()) std::erase_if(*names, [&](const std::string& n) { return Log(n); });
      return rc;
    }
    names->clear();
    return 0;
  }
  bool Exists(const std::string& path) override {
    return Ours(path) || (!Inside(path) && !Log(path) && base_->Exists(path));
  }
  FileKind KindOf(const std::string& path) override {
    if (Ours(path)) return FileKind::kDirectory;
    return Inside(path) || Log(path) ? FileKind::kNone : base_->KindOf(path);
  }
  int CanWriteIn(const std::string& dir) override { return Ours(dir) ? 0 : base_->CanWriteIn(dir); }
  int CanRemove(const std::string& path) override {
    return Inside(path) ? 0 : base_->CanRemove(path);
  }
  int SyncFiles(const std::vector<std::string>& paths) override { return base_->SyncFiles(paths); }
  int OpenDirectory(const std::string& path, std::unique_ptr<Directory>* out) override {
    if (!Ours(path)) return base_->OpenDirectory(path, out);
    *out = std::make_unique<NoticeCounter>(noticed_);
    return 0;
  }
  int CheckOwnNames(const std::string& path) override { return base_->CheckOwnNames(path); }
  bool IsBoardOwner() override { return base_->IsBoardOwner(); }
  int CheckReadable(const std::string& path) override { return base_->CheckReadable(path); }
  int TryLock(LockKind kind, bool* held) override { return base_->TryLock(kind, held); }
  void Unlock() override { base_->Unlock(); }
  std::string LastReason() const override { return base_->LastReason(); }
  std::string WritersOf(const std::string& path) override { return base_->WritersOf(path); }

 private:
  static std::string Trimmed(const std::string& path) {
    std::string p = path;
    while (p.rfind("./", 0) == 0) p.erase(0, 2);
    while (p.size() > 2 && p.compare(p.size() - 2, 2, "/.") == 0) p.resize(p.size() - 2);
    while (!p.empty() && p.back() == '/') p.pop_back();
    return p;
  }
  static bool Ours(const std::string& path) { return Trimmed(path) == kReportNoticeDir; }
  // The change log, when it is a file of its own, is hidden: the run in
  // the view starts a log of its own, which holds only its lines, and a
  // log of any size is never read.
  bool Log(const std::string& path) {
    return EqualIgnoringCase(Trimmed(path), kChangeLogName) &&
           base_->KindOf(path) == FileKind::kRegular;
  }
  static bool Inside(const std::string& path) {
    return Trimmed(path).rfind(std::string(kReportNoticeDir) + "/", 0) == 0;
  }
  FileSystem* base_;
  UserSet* noticed_;
};

// The user number of a change log line "STAMP expire user N "NAME" ...",
// or 0 for a line of another command.
std::int32_t ExpiredUser(const std::string& line) {
  const std::string key = " expire user ";
  std::size_t at = line.find(key);
  if (at == std::string::npos || line.find(' ') != at) return 0;
  return static_cast<std::int32_t>(std::strtol(line.c_str() + at + key.size(), nullptr, 10));
}

// Calls f with each line of the change log in the view: the view hides
// the board's own log, so every line is the run's.
template <typename F>
void ForEachRunLogLine(OverlayFileSystem& view, F f) {
  std::string path = kChangeLogName;
  if (ResolveName(view, kChangeLogName, &path) != 0) return;
  std::unique_ptr<File> log = view.ContentFile(path);
  if (!log) return;
  ForEachLogLine(*log, f);
  log->Close();
}

}  // namespace

RunEffects ForeseeEffects(FileSystem& fs, const Date& today, const std::string& level,
                          const std::string& dir) {
  RunEffects effects;
  WithNoticeDir board(&fs, &effects.noticed);
  OverlayFileSystem view(&board);
  view.PassThrough(kReportNoticeDir);
  effects.run = RunOnView(view, today, {"/E", level, dir}, nullptr);
  ForEachRunLogLine(view, [&](const std::string& line) {
    if (std::int32_t user = ExpiredUser(line)) effects.put_back.Insert(user);
  });
  view.ForEachTouched([&](std::string_view touched) {
    const std::string path(touched);
    std::int32_t user = NoticeUser(path);
    if (user && view.WasCreated(path) && view.ContentFile(path)) effects.noticed.Insert(user);
  });
  return effects;
}

}  // namespace tw
