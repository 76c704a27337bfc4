/*
 * Keeps a board in memory in two layers: the names and bytes a running program sees, and the
 * synced ones that Crash goes back to. A name leads to a shared node, so hard links and open
 * handles work on the same bytes, and a handle outlives the erasing of its name. Calls that stand
 * for real file operations pass through Hook first, which counts them and can refuse one before it
 * changes anything; helpers such as Put, Link and Crash bypass it. A new file survives a crash
 * whole only when both its bytes and its directory's names were synced.
 */
#include "support/mem_file_system.h"

#include <algorithm>

namespace tw {

// The enum's value is the index, so the names must stand in the order of FsOp.
const char* FsOpName(FsOp op) {
  static const char* kNames[] = {"open",  "create", "rename", "erase", "syncdir", "read",
                                 "write", "size",   "sync",   "close", "list",    "chmod"};
  return kNames[static_cast<int>(op)];
}

namespace {

// An open file: a position of its own over a node shared with the names that lead to it. After a
// rename it still works on the same bytes, but the hook goes on seeing the path it was opened by.
class MemFile final : public File {
 public:
  MemFile(MemFileSystem* fs, std::shared_ptr<MemFileSystem::Node> node, std::string path,
          bool writable, bool append = false)
      : fs_(fs),
        node_(std::move(node)),
        path_(std::move(path)),
        writable_(writable),
        append_(append) {}

  int Read(std::uint8_t* buf, std::size_t n, std::size_t* got) override {
    *got = 0;
    if (int rc = fs_->Hook(FsOp::kRead, path_)) return rc;
    // At or past the end the read succeeds with *got at 0. With 10 bytes, position 8 and n 5, it
    // hands over 2.
    std::size_t avail = pos_ < node_->data.size() ? node_->data.size() - pos_ : 0;
    *got = std::min(n, avail);
    std::copy_n(node_->data.begin() + static_cast<std::ptrdiff_t>(pos_), *got, buf);
    pos_ += *got;
    fs_->Handed(*got);
    return 0;
  }

  int Write(const std::uint8_t* buf, std::size_t n) override {
    if (int rc = fs_->Hook(FsOp::kWrite, path_)) return rc;
    if (!writable_) return 5;
    // As O_APPEND: every write lands at the end, wherever the position was.
    if (append_) pos_ = node_->data.size();
    std::size_t end = pos_ + n;
    // Only growth counts against the capacity: 5 bytes at position 8 of a 10-byte file end at 13
    // and need 3 more. If those do not fit, the whole write is refused and no byte changes.
    if (auto cap = fs_->capacity();
        cap && end > node_->data.size() && fs_->UsedBytes() + (end - node_->data.size()) > *cap) {
      return 101;
    }
    // Growing fills a gap left by a seek past the end with zeros; a file that is already long
    // enough keeps its length.
    if (node_->data.size() < end) node_->data.resize(end);
    std::copy_n(buf, n, node_->data.begin() + static_cast<std::ptrdiff_t>(pos_));
    ++node_->changes;
    pos_ = end;
    return 0;
  }

  int Size(std::uint64_t* size) override {
    if (int rc = fs_->Hook(FsOp::kSize, path_)) return rc;
    *size = node_->data.size();
    return 0;
  }

  int Seek(std::uint64_t pos) override {
    // A seek counts as a read, so a fault set on reads can strike here too.
    if (int rc = fs_->Hook(FsOp::kRead, path_)) return rc;
    pos_ = static_cast<std::size_t>(pos);
    return 0;
  }

  int GetStamp(Stamp* stamp) override {
    if (int rc = fs_->Hook(FsOp::kSize, path_)) return rc;
    // Each change counts as a moment of its own.
    const auto at = static_cast<std::int64_t>(node_->changes);
    *stamp = {node_->data.size(), at, at};
    return 0;
  }

  bool KeepOthersOut(std::string* why) override {
    fs_->kept_out.push_back(path_);
    if (!fs_->can_keep_out) *why = "no write lease on " + path_ + ": Operation not permitted";
    return fs_->can_keep_out;
  }

  // The synced copy keeps the old content, so a crash before the next sync brings it back.
  int Truncate() override {
    if (int rc = fs_->Hook(FsOp::kWrite, path_)) return rc;
    if (!writable_) return 5;
    node_->data.clear();
    ++node_->changes;
    pos_ = 0;
    return 0;
  }

  // Keeps the bytes, not the name: a new file is still gone after a crash until SyncDir or
  // SyncFiles keeps its entry.
  int Sync() override {
    if (int rc = fs_->Hook(FsOp::kSync, path_)) return rc;
    node_->synced = node_->data;
    return 0;
  }

  // Closing syncs nothing; the hook only gets its chance to make the close fail.
  int Close() override { return fs_->Hook(FsOp::kClose, path_); }

  int GetPermissions(Permissions* p) override {
    *p = node_->permissions;
    return 0;
  }

  int SetPermissions(const Permissions& p) override {
    if (int rc = fs_->Hook(FsOp::kChmod, path_)) return rc;
    node_->permissions = p;
    ++node_->changes;
    return 0;
  }

 private:
  MemFileSystem* fs_;
  std::shared_ptr<MemFileSystem::Node> node_;
  std::string path_;
  bool writable_;
  bool append_;
  std::size_t pos_ = 0;
};

// Holds just a path and passes the work on to the file system, so files reached through a
// directory meet the same hook and the same refusals.
class MemDirectory final : public Directory {
 public:
  MemDirectory(MemFileSystem* fs, std::string path) : fs_(fs), path_(std::move(path)) {}
  const std::string& path() const override { return path_; }
  int Create(const std::string& name, std::unique_ptr<File>* out) override {
    return fs_->Create(Join(name), out);
  }
  int List(std::vector<std::string>* names) override { return fs_->List(path_, names); }
  int Sync(const std::vector<std::string>& names) override {
    std::vector<std::string> paths;
    for (const auto& n : names) paths.push_back(Join(n));
    return fs_->SyncFiles(paths);
  }
  // All the names in one SyncFiles: one operation, as Sync makes.
  int SyncEach(const NameSource& names) override {
    std::vector<std::string> all;
    names.ForEach([&](const std::string& n) { all.push_back(n); });
    return Sync(all);
  }

 private:
  // An empty directory path adds no slash, so the result matches the bare names that are the keys
  // of entries_.
  std::string Join(const std::string& name) const {
    return path_.empty() ? name : path_ + "/" + name;
  }
  MemFileSystem* fs_;
  std::string path_;
};

}  // namespace

MemFileSystem::MemFileSystem() { dirs_.insert(""); }

// Must run before the operation changes anything: a nonzero answer from before_op becomes the
// operation's result, and the board has to stay as it was. The count goes up for refused
// operations too.
int MemFileSystem::Hook(FsOp op, const std::string& path) {
  ++ops_;
  reason_.clear();  // the reasons are only those of a refusal just made
  return before_op ? before_op(op, path) : 0;
}

// Goes by node, not by name: a 100-byte file with two names uses 100 bytes.
std::uint64_t MemFileSystem::UsedBytes() const {
  std::set<const Node*> seen;
  std::uint64_t used = 0;
  for (const auto& [name, node] : entries_) {
    if (seen.insert(node.get()).second) used += node->data.size();
  }
  return used;
}

// Puts a fresh node under the name, so other links and open handles keep the old one. Without
// `synced`, a crash loses this content, and an older synced file of that name comes back.
void MemFileSystem::Put(const std::string& path, const Bytes& data, bool synced) {
  auto node = std::make_shared<Node>();
  node->data = data;
  if (synced) node->synced = data;
  entries_[path] = node;
  if (synced) synced_entries_[path] = node;
}

void MemFileSystem::Put(const std::string& path, const std::string& data, bool synced) {
  Put(path, Bytes(data.begin(), data.end()), synced);
}

std::optional<Bytes> MemFileSystem::Get(const std::string& path) const {
  auto it = entries_.find(path);
  if (it == entries_.end()) return std::nullopt;
  return it->second->data;
}

// A missing file and an empty one both give empty text; Get tells them apart.
std::string MemFileSystem::GetText(const std::string& path) const {
  auto b = Get(path);
  return b ? std::string(b->begin(), b->end()) : std::string();
}

void MemFileSystem::SetReadOnly(const std::string& path, bool read_only) {
  entries_.at(path)->read_only = read_only;
}

// Both names share one node, flags and synced bytes included. The new name itself is not synced,
// so a crash before a directory sync drops it.
void MemFileSystem::Link(const std::string& from, const std::string& to) {
  entries_[to] = entries_.at(from);
}

File::Permissions MemFileSystem::PermissionsOf(const std::string& path) const {
  return entries_.at(path)->permissions;
}

// Unlike the same call on an open file, this leaves the change count alone, so the file's stamp
// stays as it was.
void MemFileSystem::SetPermissions(const std::string& path, const File::Permissions& p) {
  entries_.at(path)->permissions = p;
}

int MemFileSystem::NamesOf(const std::string& path) const {
  auto it = entries_.find(path);
  if (it == entries_.end()) return 0;
  return static_cast<int>(std::count_if(entries_.begin(), entries_.end(),
                                        [&](const auto& e) { return e.second == it->second; }));
}

// Refuses a file with two or more names, but only when `privileged` is set. The reason stays
// readable until the next hooked operation or OpenDirectory clears it.
int MemFileSystem::CheckOwnNames(const std::string& path) {
  if (!privileged || NamesOf(path) < 2) return 0;
  reason_ = "has other names (a hard link)";
  return 5;
}

int MemFileSystem::OpenDirectory(const std::string& path, std::unique_ptr<Directory>* out) {
  reason_.clear();
  if (!dirs_.count(path)) {
    reason_ = "No such file or directory";
    return 3;
  }
  *out = std::make_unique<MemDirectory>(this, path);
  return 0;
}

void MemFileSystem::MakeDir(const std::string& dir) { dirs_.insert(dir); }

void MemFileSystem::SetDirWritable(const std::string& dir, bool writable) {
  if (writable) {
    unwritable_dirs_.erase(dir);
  } else {
    unwritable_dirs_.insert(dir);
  }
}

std::vector<std::string> MemFileSystem::Names() const {
  std::vector<std::string> names;
  for (const auto& [name, node] : entries_) names.push_back(name);
  return names;
}

// Names go back first, then the bytes of the nodes they lead to. A file erased or renamed without
// a directory sync is back under its old name; one whose name was synced but whose bytes never
// were comes back empty.
void MemFileSystem::Crash() {
  entries_ = synced_entries_;
  for (auto& [name, node] : entries_) node->data = node->synced;
}

// Tells a missing file in an existing directory (2) from a missing directory (3).
int MemFileSystem::MissingError(const std::string& path) const {
  return dirs_.count(DirName(path)) ? 2 : 3;
}

bool MemFileSystem::Exists(const std::string& path) const {
  return entries_.count(path) != 0 || dirs_.count(path) != 0;
}

int MemFileSystem::Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* out) {
  if (int rc = Hook(FsOp::kOpen, path)) return rc;
  auto it = entries_.find(path);
  if (it == entries_.end()) return dirs_.count(path) ? 5 : MissingError(path);
  if (mode != OpenMode::kReadOnly && it->second->read_only) return 5;
  // Only read-write opening checks for other names; appending passes with them.
  if (mode == OpenMode::kReadWrite && CheckOwnNames(path)) return 5;
  *out = std::make_unique<MemFile>(this, it->second, path, mode != OpenMode::kReadOnly,
                                   mode == OpenMode::kAppend);
  return 0;
}

int MemFileSystem::Create(const std::string& path, std::unique_ptr<File>* out) {
  if (int rc = Hook(FsOp::kCreate, path)) return rc;
  if (!dirs_.count(DirName(path))) return 3;
  if (dirs_.count(path)) return 5;
  auto it = entries_.find(path);
  if (it != entries_.end() && it->second->read_only) return 5;
  if (unwritable_dirs_.count(DirName(path))) return 5;
  // A new node: another name for the old one keeps its bytes.
  auto node = std::make_shared<Node>();
  // A synced entry still leads to the old node, so a crash before the directory is synced brings
  // the old file back.
  entries_[path] = node;
  *out = std::make_unique<MemFile>(this, node, path, true);
  NameAdded(path);
  return 0;
}

int MemFileSystem::CreateNew(const std::string& path, std::unique_ptr<File>* out) {
  if (int rc = Hook(FsOp::kCreate, path)) return rc;
  if (!dirs_.count(DirName(path))) return 3;
  if (Exists(path)) return 5;
  if (unwritable_dirs_.count(DirName(path))) return 5;
  auto node = std::make_shared<Node>();
  entries_[path] = node;
  *out = std::make_unique<MemFile>(this, node, path, true);
  NameAdded(path);
  return 0;
}

int MemFileSystem::Rename(const std::string& from, const std::string& to) {
  if (int rc = Hook(FsOp::kRename, from)) return rc;
  auto it = entries_.find(from);
  if (it == entries_.end()) return MissingError(from);
  if (!dirs_.count(DirName(to))) return 3;
  // An existing target is refused, even when it is the source itself; Replace is the call that
  // overwrites.
  if (Exists(to)) return 5;
  if (unwritable_dirs_.count(DirName(from)) || unwritable_dirs_.count(DirName(to))) return 5;
  auto node = it->second;
  entries_.erase(it);
  entries_[to] = node;
  NameRemoved(from);
  NameAdded(to);
  return 0;
}

int MemFileSystem::Replace(const std::string& from, const std::string& to) {
  if (int rc = Hook(FsOp::kRename, from)) return rc;
  auto it = entries_.find(from);
  if (it == entries_.end()) return MissingError(from);
  if (!dirs_.count(DirName(to))) return 3;
  if (dirs_.count(to)) return 5;
  if (auto old = entries_.find(to); old != entries_.end() && old->second->read_only) return 5;
  if (unwritable_dirs_.count(DirName(from)) || unwritable_dirs_.count(DirName(to))) return 5;
  // Held here because erasing the entry may drop the last other reference to the node.
  auto node = it->second;
  entries_.erase(it);
  entries_[to] = node;
  NameRemoved(from);
  NameAdded(to);
  return 0;
}

int MemFileSystem::Erase(const std::string& path) {
  if (int rc = Hook(FsOp::kErase, path)) return rc;
  auto it = entries_.find(path);
  if (it == entries_.end()) return MissingError(path);
  if (it->second->read_only) return 5;
  if (unwritable_dirs_.count(DirName(path))) return 5;
  // Only the name goes: other links and open handles keep the bytes, which stop counting as used
  // once no name leads to them.
  entries_.erase(it);
  NameRemoved(path);
  return 0;
}

int MemFileSystem::SyncDir(const std::string& dir) {
  if (int rc = Hook(FsOp::kSyncDir, dir)) return rc;
  KeepEntries(dir);
  return 0;
}

int MemFileSystem::SyncFiles(const std::vector<std::string>& paths) {
  if (paths.empty()) return 0;
  // The whole batch is one operation for the hook, named by the first path's directory.
  if (int rc = Hook(FsOp::kSync, DirName(paths[0]))) return rc;
  for (const auto& path : paths) {
    auto it = entries_.find(path);
    // A missing path stops the batch: files before it have their bytes synced, but no names are
    // kept yet.
    if (it == entries_.end()) return MissingError(path);
    it->second->synced = it->second->data;
  }
  for (const auto& path : paths) KeepEntries(DirName(path));
  return 0;
}

void MemFileSystem::KeepEntries(const std::string& dir) {
  auto in_dir = [&](const std::string& p) { return DirName(p) == dir; };
  // Old entries go first, so that names erased or moved away since the last sync do not return
  // after a crash. After a rename between directories, syncing only the source directory would
  // lose the file in a crash.
  std::erase_if(synced_entries_, [&](const auto& e) { return in_dir(e.first); });
  for (const auto& [name, node] : entries_) {
    if (in_dir(name)) synced_entries_[name] = node;
  }
}

// Appends to *names without clearing it, files first, then subdirectories, direct children only.
int MemFileSystem::List(const std::string& dir, std::vector<std::string>* names) {
  if (int rc = Hook(FsOp::kList, dir)) return rc;
  if (!dirs_.count(dir)) return dirs_.count(DirName(dir)) ? 2 : 3;
  for (const auto& [name, node] : entries_) {
    if (DirName(name) == dir) names->push_back(BaseName(name));
  }
  for (const auto& d : dirs_) {
    if (!d.empty() && d != dir && DirName(d) == dir) names->push_back(BaseName(d));
  }
  return 0;
}

FileKind MemFileSystem::KindOf(const std::string& path) {
  if (entries_.count(path)) return FileKind::kRegular;
  if (dirs_.count(path)) return FileKind::kDirectory;
  return FileKind::kNone;
}

int MemFileSystem::CanWriteIn(const std::string& dir) {
  if (!dirs_.count(dir)) return 3;
  return unwritable_dirs_.count(dir) ? 5 : 0;
}

// Looks at the file's own flag only, and a missing file gives 0; whether the directory allows it
// is for CanWriteIn to say.
int MemFileSystem::CanRemove(const std::string& path) {
  auto it = entries_.find(path);
  return it != entries_.end() && it->second->read_only ? 5 : 0;
}

// Returns 0 whether or not the lock was won; *held tells. With lock_busy_tries at 2, the first two
// tries are busy and the third gets it.
int MemFileSystem::TryLock(LockKind kind, bool* held) {
  ++lock_tries;
  *held = lock_tries > lock_busy_tries;
  if (!*held && on_busy_lock) on_busy_lock();
  if (*held) lock_ = kind;
  return 0;
}

int MemFileSystem::FindHolders(const std::string& path, std::vector<FileHolder>* out) {
  out->clear();
  ++holder_looks;
  auto it = holders.find(path);
  if (Has(path) && it != holders.end()) *out = it->second;
  // Runs after the answer was copied, so a change it makes to `holders` shows only at the next
  // look.
  if (on_holders) on_holders(path);
  return 0;
}

Bytes Concat(const std::vector<Bytes>& parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace tw
