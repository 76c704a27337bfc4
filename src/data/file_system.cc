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

bool FileSystem::IsDirectory(const std::string& path) {
  std::vector<std::string> names;
  return List(path, &names);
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

namespace {
bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}
}  // namespace

std::string ResolveName(FileSystem& fs, const std::string& path) {
  if (path.empty() || fs.Exists(path)) return path;
  std::string dir = DirName(path);
  std::string base = BaseName(path);
  std::vector<std::string> names;
  if (!fs.List(dir, &names)) return path;
  std::sort(names.begin(), names.end());  // the same choice on every run
  for (const auto& name : names) {
    if (EqualIgnoringCase(name, base)) {
      if (dir.empty()) return name;
      return dir == "/" ? "/" + name : dir + "/" + name;
    }
  }
  return path;
}

std::string ResolvePath(FileSystem& fs, const std::string& path) {
  std::string out;
  std::size_t start = 0;
  while (true) {
    std::size_t slash = std::min(path.find('/', start), path.size());
    std::string part = path.substr(start, slash - start);
    bool as_given = part.empty() || part == "." || part == "..";
    out = as_given ? out + part : ResolveName(fs, out + part);
    if (slash == path.size()) return out;
    out += '/';
    start = slash + 1;
  }
}

}  // namespace tw
