#include "data/file_system.h"

#include <algorithm>
#include <set>

namespace tw {

std::string DirName(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::vector<std::string> PathParts(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    std::string part = path.substr(start, slash - start);
    start = slash + 1;
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
  }
  return parts;
}

int FileSystem::SyncFiles(const std::vector<std::string>& paths) {
  std::set<std::string> dirs;
  for (const auto& path : paths) {
    std::unique_ptr<File> file;
    if (int rc = Open(path, OpenMode::kReadOnly, &file)) return rc;
    int rc = file->Sync();
    int closed = file->Close();
    if (rc != 0 || closed != 0) return rc != 0 ? rc : closed;
    dirs.insert(DirName(path));
  }
  for (const auto& dir : dirs) {
    if (int rc = SyncDir(dir)) return rc;
  }
  return 0;
}

const char* KindText(FileKind kind) {
  switch (kind) {
    case FileKind::kNone:
      return "does not exist";
    case FileKind::kRegular:
      return "is a regular file";
    case FileKind::kDirectory:
      return "is a directory";
    case FileKind::kLink:
      return "is a symbolic link";
    default:
      return "is not a regular file";
  }
}

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

namespace {

std::string Folded(std::string name) {
  for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return name;
}

}  // namespace

int Directory::SyncEach(const NameSource& names) {
  // A few thousand names at a time: about 100 KB of strings however many
  // there are, and one Sync for the few a run usually has.
  constexpr std::size_t kBatch = 4096;
  std::vector<std::string> batch;
  int rc = 0;
  names.ForEach([&](const std::string& name) {
    if (rc != 0) return;
    batch.push_back(name);
    if (batch.size() == kBatch) {
      rc = Sync(batch);
      batch.clear();
    }
  });
  if (rc == 0 && !batch.empty()) rc = Sync(batch);
  return rc;
}

bool IsDosName(std::string_view name) {
  const std::size_t dot = name.find('.');
  const std::size_t base = std::min(dot, name.size());
  if (base == 0 || base > 8) return false;
  if (dot == std::string_view::npos) return true;
  const std::string_view ext = name.substr(dot + 1);
  return ext.size() <= 3 && ext.find('.') == std::string_view::npos;
}

int Directory::ListDos(std::vector<std::string>* names) {
  const int rc = List(names);
  if (rc == 0) std::erase_if(*names, [](const std::string& n) { return !IsDosName(n); });
  return rc;
}

int FileSystem::ListDos(const std::string& dir, std::vector<std::string>* names) {
  const int rc = List(dir, names);
  if (rc == 0) std::erase_if(*names, [](const std::string& n) { return !IsDosName(n); });
  return rc;
}

DirectoryNames::DirectoryNames(const std::vector<std::string>& names, bool dos_only) {
  for (const std::string& n : names) {
    if (dos_only && !IsDosName(n)) continue;
    exact_.insert(n);
    auto [it, fresh] = folded_.try_emplace(Folded(n), n);
    if (!fresh && n < it->second) it->second = n;
  }
}

std::string DirectoryNames::Spelling(const std::string& name) const {
  if (exact_.count(name)) return name;
  auto it = folded_.find(Folded(name));
  return it == folded_.end() ? name : it->second;
}

// The board directory's names by their folded spelling, the spellings of
// each in byte order (nearly always one); filled by the first lookup that
// needs them.
struct FileSystem::BoardNames {
  int users = 0;
  bool listed = false;
  std::unordered_map<std::string, std::vector<std::string>> folded;

  // The one listing of the board directory, when there was none yet.
  int ListOnce(FileSystem& fs) {
    if (listed) return 0;
    std::vector<std::string> names;
    // Only names a DOS name can match are kept: the board's own, and not
    // the host's files of any other kind beside them, however many.
    if (int rc = fs.ListDos("", &names)) return rc;
    folded.reserve(names.size());
    for (const std::string& n : names) Add(n);
    listed = true;
    return 0;
  }

  void Add(const std::string& name) {
    std::vector<std::string>& spellings = folded[Folded(name)];
    auto at = std::lower_bound(spellings.begin(), spellings.end(), name);
    if (at == spellings.end() || *at != name) spellings.insert(at, name);
  }
};

void FileSystem::NameAdded(const std::string& path) {
  if (board_names_ && board_names_->listed && DirName(path).empty() && IsDosName(path)) {
    board_names_->Add(path);
  }
}

void FileSystem::NameRemoved(const std::string& path) {
  if (!board_names_ || !board_names_->listed || !DirName(path).empty()) return;
  auto it = board_names_->folded.find(Folded(path));
  if (it == board_names_->folded.end()) return;
  std::erase(it->second, path);
  if (it->second.empty()) board_names_->folded.erase(it);
}

KeepBoardNames::KeepBoardNames(FileSystem& fs) : fs_(fs) {
  if (!fs_.board_names_) fs_.board_names_ = std::make_shared<FileSystem::BoardNames>();
  ++fs_.board_names_->users;
}

KeepBoardNames::~KeepBoardNames() {
  if (--fs_.board_names_->users == 0) fs_.board_names_.reset();
}

namespace {

std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// One component in `dir`: the exact spelling, else the first match
// ignoring case, else the name as given.
int ResolveComponent(FileSystem& fs, const std::string& dir, const std::string& name,
                     std::string* out) {
  *out = name;
  if (name.empty() || name == "." || name == ".." || fs.Exists(Join(dir, name))) return 0;
  std::vector<std::string> names;
  int rc = fs.List(dir, &names);
  // A directory that is not there holds no spelling to find: the
  // operation on the path reports it.
  if (rc == 2 || rc == 3) return 0;
  if (rc != 0) return rc;
  *out = DirectoryNames(names).Spelling(name);
  return 0;
}

}  // namespace

int ListBoard(FileSystem& fs, std::vector<std::string>* names) {
  FileSystem::BoardNames* kept = fs.board_names_.get();
  if (!kept) return fs.List("", names);
  if (int rc = kept->ListOnce(fs)) return rc;
  names->clear();
  for (const auto& [folded, spellings] : kept->folded) {
    names->insert(names->end(), spellings.begin(), spellings.end());
  }
  std::sort(names->begin(), names->end());
  return 0;
}

int ResolveName(FileSystem& fs, const std::string& path, std::string* resolved) {
  // A bare name in the board directory, while its names are kept: the one
  // listing, then the kept names, each checked to be there still.
  // (A name no DOS name can be is looked up by a listing of its own.)
  if (auto* kept = fs.board_names_.get(); kept && !path.empty() && DirName(path).empty() &&
                                          path != "." && path != ".." && IsDosName(path)) {
    *resolved = path;
    if (fs.Exists(path)) return 0;
    if (int rc = kept->ListOnce(fs); rc == 2 || rc == 3) {
      return 0;
    } else if (rc != 0) {
      return rc;
    }
    auto it = kept->folded.find(Folded(path));
    while (it != kept->folded.end() && !it->second.empty()) {
      const std::string spelling = it->second.front();
      if (spelling != path && fs.Exists(spelling)) {
        *resolved = spelling;
        return 0;
      }
      it->second.erase(it->second.begin());  // gone since it was listed
    }
    return 0;
  }
  std::string dir;
  std::size_t start = 0;
  if (!path.empty() && path[0] == '/') {
    dir = "/";
    start = 1;
  }
  std::string result = dir;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    std::size_t end = slash == std::string::npos ? path.size() : slash;
    std::string component;
    if (int rc = ResolveComponent(fs, dir, path.substr(start, end - start), &component)) {
      return rc;
    }
    result += component;
    if (slash == std::string::npos) break;
    result += '/';
    dir = result.substr(0, result.size() - 1);
    if (dir.empty()) dir = "/";
    start = slash + 1;
  }
  *resolved = result;
  return 0;
}

}  // namespace tw
