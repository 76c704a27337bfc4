#include "data/file_system.h"

#include <algorithm>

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

}  // namespace tw
