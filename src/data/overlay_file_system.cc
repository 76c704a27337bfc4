#include "data/overlay_file_system.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "data/temp_file.h"

namespace tw {
namespace {

// "a//b", "./a/b" and "a/./b" name one file.
std::string Normal(const std::string& path) {
  std::string out = !path.empty() && path[0] == '/' ? "/" : "";
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    std::string part = path.substr(start, slash - start);
    if (!part.empty() && part != ".") {
      if (!out.empty() && out.back() != '/') out += '/';
      out += part;
    }
    start = slash + 1;
  }
  return out;
}

class OverlayFile final : public File {
 public:
  // A writable file is given the view's shared bytes: what it wrote is
  // shared once it is closed.
  OverlayFile(std::shared_ptr<OverlayFileSystem::Node> node,
              std::shared_ptr<OverlayFileSystem::Shared> shared, bool append = false)
      : node_(std::move(node)), shared_(std::move(shared)), append_(append) {}
  ~OverlayFile() override { Close(); }

  int Read(std::uint8_t* buf, std::size_t n, std::size_t* got) override {
    *got = 0;
    if (int rc = node_->data.ReadAt(pos_, buf, n, got)) return rc;
    pos_ += *got;
    return 0;
  }

  int Write(const std::uint8_t* buf, std::size_t n) override {
    if (!shared_) return 5;
    // As underneath: an appending write lands at the end, wherever the
    // position was.
    if (append_) pos_ = node_->data.size();
    if (int rc = node_->data.WriteAt(pos_, buf, n)) return rc;
    pos_ += n;
    return 0;
  }

  int Size(std::uint64_t* size) override {
    *size = node_->data.size();
    return 0;
  }
  int Seek(std::uint64_t pos) override {
    pos_ = pos;
    return 0;
  }
  int Sync() override { return 0; }
  int Close() override {
    if (shared_) node_->data.Share(*shared_);
    return 0;
  }

 private:
  std::shared_ptr<OverlayFileSystem::Node> node_;
  std::shared_ptr<OverlayFileSystem::Shared> shared_;  // null: read only
  bool append_;
  std::uint64_t pos_ = 0;
};

// An anonymous file for a view's large file: unnamed on disk, never in
// the board directory; only where no directory for one gives it, in
// memory. -1 when neither can be had.
int AnonymousFile() {
  int fd = UnnamedTempFile();
  if (fd >= 0) return fd;
#ifdef MFD_CLOEXEC
  return memfd_create("twrgstr-view", MFD_CLOEXEC);
#else
  return -1;
#endif
}

// Names made in the view under the directory's path; the directory
// itself was opened underneath, so the view stops where the run would.
class OverlayDirectory final : public Directory {
 public:
  OverlayDirectory(OverlayFileSystem* view, std::string path)
      : view_(view), path_(std::move(path)) {}
  const std::string& path() const override { return path_; }
  int Create(const std::string& name, std::unique_ptr<File>* out) override {
    return view_->Create(path_.empty() ? name : path_ + "/" + name, out);
  }
  int List(std::vector<std::string>* names) override { return view_->List(path_, names); }
  int Sync(const std::vector<std::string>&) override { return view_->SyncDir(path_); }
  int SyncEach(const NameSource&) override { return view_->SyncDir(path_); }

 private:
  OverlayFileSystem* view_;
  std::string path_;
};

}  // namespace

// One copy of each content, kept while the view lives.
class OverlayFileSystem::Shared {
 public:
  std::shared_ptr<const std::string> Of(const std::vector<std::uint8_t>& bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    auto it = copies_.find(text);
    if (it != copies_.end()) return it->second;
    auto copy = std::make_shared<const std::string>(text);
    copies_.emplace(*copy, copy);
    return copy;
  }

 private:
  // Keyed by a view of the copy itself.
  std::unordered_map<std::string_view, std::shared_ptr<const std::string>> copies_;
};

OverlayFileSystem::Bytes::~Bytes() { Clear(); }

void OverlayFileSystem::Bytes::Clear() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  heap_.reset();
  shared_.reset();
  size_ = 0;
}

void OverlayFileSystem::Bytes::Share(Shared& shared) {
  if (!heap_) return;
  heap_->resize(static_cast<std::size_t>(size_));
  shared_ = shared.Of(*heap_);
  heap_.reset();
}

int OverlayFileSystem::Bytes::Spill(std::uint64_t want) {
  if (fd_ >= 0 || want <= kSpillSize) return 0;
  int fd = AnonymousFile();
  if (fd < 0) return 101;
  const std::uint8_t* bytes = heap_     ? heap_->data()
                              : shared_ ? reinterpret_cast<const std::uint8_t*>(shared_->data())
                                        : nullptr;
  if (size_ && WriteAllAt(fd, bytes, static_cast<std::size_t>(size_), 0) != 0) {
    close(fd);
    return 101;
  }
  fd_ = fd;
  heap_.reset();
  shared_.reset();
  return 0;
}

int OverlayFileSystem::Bytes::ReadAt(std::uint64_t pos, std::uint8_t* buf, std::size_t n,
                                     std::size_t* got) const {
  *got = 0;
  if (pos >= size_) return 0;
  n = static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - pos));
  if (fd_ < 0) {
    const std::uint8_t* bytes =
        heap_ ? heap_->data() : reinterpret_cast<const std::uint8_t*>(shared_->data());
    std::copy_n(bytes + pos, n, buf);
    *got = n;
    return 0;
  }
  if (ReadAllAt(fd_, buf, n, pos) != 0) return 100;
  *got = n;
  return 0;
}

int OverlayFileSystem::Bytes::WriteAt(std::uint64_t pos, const std::uint8_t* buf, std::size_t n) {
  std::uint64_t end = std::max(size_, pos + n);
  if (int rc = Spill(end)) return rc;
  if (fd_ < 0) {
    if (!heap_) {
      // Shared bytes are copied before they change.
      heap_ = std::make_unique<std::vector<std::uint8_t>>();
      if (shared_) heap_->assign(shared_->begin(), shared_->end());
      shared_.reset();
    }
    if (heap_->size() < end) heap_->resize(static_cast<std::size_t>(end));
    std::copy_n(buf, n, heap_->begin() + static_cast<std::ptrdiff_t>(pos));
  } else if (WriteAllAt(fd_, buf, n, pos) != 0) {
    return 101;
  }
  size_ = end;
  return 0;
}

OverlayFileSystem::OverlayFileSystem(FileSystem* base)
    : base_(base), shared_(std::make_shared<Shared>()) {}

OverlayFileSystem::~OverlayFileSystem() = default;

std::string_view OverlayFileSystem::Keep(std::string_view text) {
  // In blocks that never move, so the map's keys stay put.
  constexpr std::size_t kBlock = 64 * 1024;
  if (text.size() > text_left_) {
    const std::size_t size = std::max(kBlock, text.size());
    text_.push_back(std::make_unique<char[]>(size));
    text_at_ = text_.back().get();
    text_left_ = size;
  }
  char* at = text_at_;
  std::memcpy(at, text.data(), text.size());
  text_at_ += text.size();
  text_left_ -= text.size();
  return {at, text.size()};
}

OverlayFileSystem::Name& OverlayFileSystem::Remember(const std::string& path,
                                                     std::shared_ptr<Node> node) {
  const std::string key = Normal(path);
  auto it = names_.find(std::string_view(key));
  if (it == names_.end()) {
    const std::string_view kept = Keep(key);
    it = names_.emplace(kept, Name{}).first;
    it->second.spelling = path == key ? kept : Keep(path);
  }
  if (node) {
    NameAdded(path);
  } else {
    NameRemoved(path);
  }
  it->second.node = std::move(node);
  return it->second;
}

const OverlayFileSystem::Name* OverlayFileSystem::Known(const std::string& path) const {
  auto it = names_.find(std::string_view(Normal(path)));
  return it == names_.end() ? nullptr : &it->second;
}

int OverlayFileSystem::Below(int rc) {
  reason_ = rc ? base_->LastReason() : "";
  return rc;
}

int OverlayFileSystem::Refuse(int rc, const std::string& reason) {
  reason_ = reason;
  return rc;
}

std::shared_ptr<OverlayFileSystem::Node> OverlayFileSystem::Find(const std::string& path) {
  if (const Name* known = Known(path)) return known->node;
  FileKind kind = base_->KindOf(path);
  if (kind == FileKind::kNone || kind == FileKind::kDirectory) return nullptr;
  return Sight(path, kind);
}

std::shared_ptr<OverlayFileSystem::Node> OverlayFileSystem::Sight(const std::string& path,
                                                                  FileKind kind) {
  auto node = std::make_shared<Node>();
  auto rights = std::make_unique<Rights>();
  rights->origin = path;
  // The read-only attribute stops a create afresh, a replace or an erase,
  // and a file this user may not write stops a rewrite in place, as
  // underneath; a link or a FIFO under the name is only ever removed.
  // Asked once: the run's own changes never give a file other rights.
  if (kind == FileKind::kRegular) {
    rights->remove_error = base_->CanRemove(path);
    if (rights->remove_error) rights->remove_reason = base_->LastReason();
    std::unique_ptr<File> probe;
    rights->write_error = base_->Open(path, OpenMode::kReadWrite, &probe);
    if (rights->write_error) rights->write_reason = base_->LastReason();
    if (probe) probe->Close();
  }
  node->below = std::move(rights);
  Remember(path, node);
  return node;
}

int OverlayFileSystem::WritableDir(const std::string& dir) { return Below(base_->CanWriteIn(dir)); }

int OverlayFileSystem::Load(Node& node) {
  if (node.loaded) return 0;
  std::unique_ptr<File> file;
  if (int rc = base_->Open(node.below->origin, OpenMode::kReadOnly, &file)) return rc;
  // Copied in blocks: a large file goes straight to its temporary file.
  node.data.Clear();
  std::vector<std::uint8_t> block(Bytes::kSpillSize);
  int rc = 0;
  std::size_t got = block.size();
  while (rc == 0 && got == block.size()) {
    rc = file->Read(block.data(), block.size(), &got);
    if (rc == 0 && got) rc = node.data.WriteAt(node.data.size(), block.data(), got);
  }
  file->Close();
  if (rc == 0) {
    node.loaded = true;
  } else {
    node.data.Clear();
  }
  return rc;
}

bool OverlayFileSystem::DirExists(const std::string& dir) {
  if (Normal(dir).empty()) return true;
  auto it = dirs_.find(Normal(dir));
  if (it != dirs_.end()) return it->second;
  // A link to a directory serves as one, as it does for the run.
  bool ok = base_->KindOf(dir) == FileKind::kDirectory ||
            base_->KindOf(dir + "/.") == FileKind::kDirectory;
  dirs_[Normal(dir)] = ok;
  return ok;
}

int OverlayFileSystem::MissingError(const std::string& path) {
  return Refuse(DirExists(DirName(path)) ? 2 : 3, "No such file or directory");
}

int OverlayFileSystem::Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* out) {
  const Name* known = Known(path);
  std::shared_ptr<Node> node;
  if (!known) {
    // First sight: the file system underneath says whether the run could
    // open it so.
    std::unique_ptr<File> file;
    if (int rc = base_->Open(path, mode, &file)) return Below(rc);
    file->Close();
    // A file first read may be opened for writing later: the node learns
    // now whether that would work.
    node = Sight(path, FileKind::kRegular);
  } else {
    node = known->node;
    if (!node) return MissingError(path);
    if (mode != OpenMode::kReadOnly && node->write_error()) {
      return Refuse(node->write_error(), node->below->write_reason);
    }
  }
  if (int rc = Load(*node)) return Below(rc);
  *out = std::make_unique<OverlayFile>(node, mode != OpenMode::kReadOnly ? shared_ : nullptr,
                                       mode == OpenMode::kAppend);
  return 0;
}

int OverlayFileSystem::Fresh(const std::string& path, std::unique_ptr<File>* out) {
  if (!DirExists(DirName(path))) return Refuse(3, "No such file or directory");
  if (int rc = WritableDir(DirName(path))) return rc;
  auto node = std::make_shared<Node>();
  node->loaded = true;
  Remember(path, node).created = true;
  *out = std::make_unique<OverlayFile>(node, shared_);
  return Refuse(0, "");
}

int OverlayFileSystem::Create(const std::string& path, std::unique_ptr<File>* out) {
  // Whatever stands under the name goes, but a directory or a read-only
  // file stops the create, as underneath.
  if (KindOf(path) == FileKind::kDirectory) return Refuse(5, "is a directory");
  std::shared_ptr<Node> node = Find(path);
  if (node && node->remove_error()) return Refuse(node->remove_error(), node->below->remove_reason);
  return Fresh(path, out);
}

int OverlayFileSystem::CreateNew(const std::string& path, std::unique_ptr<File>* out) {
  if (KindOf(path) != FileKind::kNone) return Refuse(5, "File exists");
  return Fresh(path, out);
}

int OverlayFileSystem::Rename(const std::string& from, const std::string& to) {
  std::shared_ptr<Node> node = Find(from);
  if (!node) return MissingError(from);
  if (!DirExists(DirName(to))) return Refuse(3, "No such file or directory");
  if (KindOf(to) != FileKind::kNone) return Refuse(5, "File exists");
  if (int rc = WritableDir(DirName(from))) return rc;
  if (int rc = WritableDir(DirName(to))) return rc;
  Remember(to, node);
  Remember(from, nullptr);
  return Refuse(0, "");
}

int OverlayFileSystem::Replace(const std::string& from, const std::string& to) {
  std::shared_ptr<Node> node = Find(from);
  if (!node) return MissingError(from);
  if (!DirExists(DirName(to))) return Refuse(3, "No such file or directory");
  if (KindOf(to) == FileKind::kDirectory) return Refuse(5, "is a directory");
  std::shared_ptr<Node> old = Find(to);
  if (old && old->remove_error()) return Refuse(old->remove_error(), old->below->remove_reason);
  if (int rc = WritableDir(DirName(from))) return rc;
  if (int rc = WritableDir(DirName(to))) return rc;
  Remember(to, node);
  Remember(from, nullptr);
  return Refuse(0, "");
}

int OverlayFileSystem::Erase(const std::string& path) {
  std::shared_ptr<Node> node = Find(path);
  if (!node) return MissingError(path);
  if (node->remove_error()) return Refuse(node->remove_error(), node->below->remove_reason);
  if (int rc = WritableDir(DirName(path))) return rc;
  Remember(path, nullptr);
  return Refuse(0, "");
}

int OverlayFileSystem::SyncDir(const std::string& dir) {
  return DirExists(dir) ? 0 : Refuse(3, "No such file or directory");
}

int OverlayFileSystem::List(const std::string& dir, std::vector<std::string>* names) {
  std::vector<std::string> below;
  const std::string key = Normal(dir);
  // The board directory as the command underneath listed it, once.
  if (int rc = key.empty() ? ListBoard(*base_, &below) : base_->List(dir, &below)) {
    return Below(rc);
  }
  std::set<std::string> seen;
  auto in_view = [&](const std::string& name) {
    const Name* known = Known(key.empty() ? name : key + "/" + name);
    return !known || known->node != nullptr;
  };
  for (const auto& name : below) {
    if (in_view(name) && seen.insert(name).second) names->push_back(name);
  }
  for (const auto& [path, known] : names_) {
    if (!known.node || Normal(DirName(std::string(path))) != key) continue;
    std::string name = BaseName(std::string(path));
    if (seen.insert(name).second) names->push_back(name);
  }
  return 0;
}

bool OverlayFileSystem::Exists(const std::string& path) {
  if (const Name* known = Known(path)) return known->node != nullptr;
  return base_->Exists(path);
}

FileKind OverlayFileSystem::KindOf(const std::string& path) {
  const Name* known = Known(path);
  if (!known) return base_->KindOf(path);
  return known->node ? FileKind::kRegular : FileKind::kNone;
}

int OverlayFileSystem::CanWriteIn(const std::string& dir) {
  return DirExists(dir) ? WritableDir(dir) : Refuse(3, "No such file or directory");
}

int OverlayFileSystem::CanRemove(const std::string& path) {
  std::shared_ptr<Node> node = Find(path);
  if (!node || !node->remove_error()) return Refuse(0, "");
  return Refuse(node->remove_error(), node->below->remove_reason);
}

int OverlayFileSystem::OpenDirectory(const std::string& path, std::unique_ptr<Directory>* out) {
  std::unique_ptr<Directory> below;
  if (int rc = base_->OpenDirectory(path, &below)) return Below(rc);
  *out = std::make_unique<OverlayDirectory>(this, path);
  return Refuse(0, "");
}

int OverlayFileSystem::CheckOwnNames(const std::string& path) {
  const Name* known = Known(path);
  if (!known) return Below(base_->CheckOwnNames(path));
  if (!known->node || !known->node->below) return Refuse(0, "");
  return Below(base_->CheckOwnNames(known->node->below->origin));
}

int OverlayFileSystem::TryLock(LockKind, bool* held) {
  *held = true;
  return 0;
}

std::vector<std::string> OverlayFileSystem::Touched() const {
  std::vector<std::string> paths;
  paths.reserve(names_.size());
  for (const auto& [key, known] : names_) paths.emplace_back(known.spelling);
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::optional<std::vector<std::uint8_t>> OverlayFileSystem::Content(const std::string& path) {
  std::unique_ptr<File> file = ContentFile(path);
  if (!file) return std::nullopt;
  std::uint64_t size = 0;
  file->Size(&size);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  std::size_t got = 0;
  if (file->Read(bytes.data(), bytes.size(), &got) != 0 || got != bytes.size()) {
    return std::nullopt;
  }
  return bytes;
}

std::unique_ptr<File> OverlayFileSystem::ContentFile(const std::string& path) {
  std::shared_ptr<Node> node = Find(path);
  if (!node || Load(*node) != 0) return nullptr;
  return std::make_unique<OverlayFile>(node, nullptr);
}

bool OverlayFileSystem::WasCreated(const std::string& path) const {
  const Name* known = Known(path);
  return known && known->created;
}

}  // namespace tw
