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

DirectoryNames::DirectoryNames(const std::vector<std::string>& names)
    : exact_(names.begin(), names.end()) {
  for (const std::string& n : names) {
    auto [it, fresh] = folded_.try_emplace(Folded(n), n);
    if (!fresh && n < it->second) it->second = n;
  }
}

std::string DirectoryNames::Spelling(const std::string& name) const {
  if (exact_.count(name)) return name;
  auto it = folded_.find(Folded(name));
  return it == folded_.end() ? name : it->second;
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

int ResolveName(FileSystem& fs, const std::string& path, std::string* resolved) {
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
