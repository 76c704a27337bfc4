/*
 * Shows a file system as it would look after a run's changes, while the changes themselves stay in
 * memory or in unnamed temporary files. Each path touched becomes a name that points to a node, or
 * to none once it is erased; a node holds the view's bytes and may refer to a file underneath
 * through its `Rights`. A path is looked up among the names first, and the file system underneath
 * is asked only about those not yet known. Contents underneath are copied only when a write lands
 * inside them. Open handles share the store with the view, so their nodes outlive it.
 */
#include "data/overlay_file_system.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <set>

#include "data/temp_file.h"

namespace tw {
namespace {

// "a//b", "./a/b" and "a/./b" name one file.
std::string Normal(const std::string& path) {
  // Works on the text alone: "./a//b/" becomes "a/b", "." becomes the empty path, and ".." is kept
  // as it is. A leading slash stays, so absolute and relative paths remain apart.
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

}  // namespace

// One copy of each content, kept while the view lives.
class OverlayFileSystem::Shared {
 public:
  // Gives the address of the one kept copy of these bytes, made at the first request. Equal
  // contents get the same address, which stays valid as long as the store.
  const std::string* Of(const std::vector<std::uint8_t>& bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    auto it = copies_.find(text);
    if (it != copies_.end()) return it->second.get();
    auto copy = std::make_unique<const std::string>(text);
    const std::string* kept = copy.get();
    // The key must view the kept copy and not `text`, whose bytes belong to the caller, and
    // Bytes::Share deletes them right after this call.
    copies_.emplace(*kept, std::move(copy));
    return kept;
  }

 private:
  // Keyed by a view of the copy itself.
  std::unordered_map<std::string_view, std::unique_ptr<const std::string>> copies_;
};

// What the view and its open handles have in common, each holding it by a shared pointer. Node ids
// and a node's `below` count from 1, so that 0 can mean none; hence the "- 1" at each access.
class OverlayFileSystem::Store {
 public:
  Shared shared;
  // Deques: a node's or a rights' address never moves.
  std::deque<Node> nodes;
  std::deque<Rights> rights;
  std::string reason;  // the view's LastReason
  // The largest file underneath that may be read, set by LimitReads.
  std::uint64_t limit = UINT64_MAX;
  // The first failure that kept the view from being complete. Later ones change `reason` but not
  // this.
  Refused refused;

  // A handle was opened on the node, or closed.
  void Opened(Node* node) { ++open_[node]; }
  void Closed(Node* node) {
    auto it = open_.find(node);
    // The bytes go only when the last handle is closed and no name is left; an erased file stays
    // readable through a handle opened before, as on POSIX systems.
    if (--it->second) return;
    open_.erase(it);
    if (node->names == 0) node->data.Clear();
  }
  // One of the node's names left it: a node that no name holds can no
  // longer be reached but through a handle open on it, and frees its
  // bytes (a large file's temporary file) when there is none.
  void Unnamed(Node* node) {
    if (--node->names == 0 && !open_.contains(node)) node->data.Clear();
  }

  // While a node is not loaded, its `data` holds just what was appended, and the file underneath
  // counts in front of it. OpenBelow must have run before, since it sets that file's size.
  std::uint64_t Size(const Node* node) {
    return node->data.size() + (node->loaded ? 0 : rights[node->below - 1].size);
  }

  // As Bytes::ReadAt, the bytes underneath first.
  int ReadAt(const Node* node, std::uint64_t pos, std::uint8_t* buf, std::size_t n,
             std::size_t* got) {
    *got = 0;
    if (node->loaded) return Note(node->data.ReadAt(pos, buf, n, got));
    Rights& below = rights[node->below - 1];
    if (pos >= below.size) return Note(node->data.ReadAt(pos - below.size, buf, n, got));
    // With 100 bytes underneath and 20 appended, a read of 50 at 80 takes 20 from the file and
    // asks `data` for 30 from its start; it gets 20, so `got` is 40.
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(n, below.size - pos));
    if (int rc = ReadBelow(below, pos, buf, want)) return rc;
    *got = want;
    if (want == n) return 0;
    std::size_t more = 0;
    int rc = Note(node->data.ReadAt(0, buf + want, n - want, &more));
    *got += more;
    return rc;
  }

  // As Bytes::WriteAt; a write into the bytes underneath copies them into
  // the view first.
  int WriteAt(Node* node, std::uint64_t pos, const std::uint8_t* buf, std::size_t n) {
    // Appending to a large file thus copies nothing: with 320 bytes underneath, a write at 320
    // lands at 0 of `data`, while a write at 319 loads the file first.
    if (!node->loaded && pos < rights[node->below - 1].size) {
      if (int rc = Load(node)) return rc;
    }
    // Worked out after the load, which turns the base into 0.
    const std::uint64_t base = node->loaded ? 0 : rights[node->below - 1].size;
    return Note(node->data.WriteAt(pos - base, buf, n));
  }

 private:
  // `n` bytes of the file underneath at `pos`, all of them before its
  // size: fewer means it shrank under the view.
  int ReadBelow(Rights& below, std::uint64_t pos, std::uint8_t* buf, std::size_t n) {
    // The limit applies to the size of the whole file, however few bytes are asked for.
    if (below.size > limit) {
      return Refuse(below, 8, std::to_string(below.size) + " bytes, too large to read");
    }
    std::size_t got = 0;
    // The handle underneath is shared by all handles of the view on this node, so its position
    // cannot be relied on.
    int rc = below.file->Seek(pos);
    if (rc == 0) rc = below.file->Read(buf, n, &got);
    if (rc) return rc;
    if (got < n) {
      return Refuse(below, 100,
                    "changed while it was read: " + std::to_string(below.size) +
                        " bytes when first opened, " + std::to_string(pos + got) + " now");
    }
    return 0;
  }

  // The node's bytes underneath, then those appended, all in the view.
  int Load(Node* node) {
    Rights& below = rights[node->below - 1];
    Bytes whole;
    std::vector<std::uint8_t> block(std::min<std::uint64_t>(Bytes::kSpillSize, below.size));
    for (std::uint64_t at = 0; at < below.size; at += block.size()) {
      const auto n =
          static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), below.size - at));
      if (int rc = ReadBelow(below, at, block.data(), n)) return rc;
      if (int rc = Note(whole.WriteAt(at, block.data(), n))) return rc;
    }
    std::size_t got = 0;
    for (std::uint64_t at = 0; at < node->data.size(); at += got) {
      if (int rc = Note(node->data.ReadAt(at, block.data(), block.size(), &got))) return rc;
      if (int rc = Note(whole.WriteAt(below.size + at, block.data(), got))) return rc;
    }
    node->data.Swap(whole);
    // From here on positions count from the start of `data`, and the file underneath is no longer
    // read for this node.
    node->loaded = true;
    return 0;
  }

  // A failure of the view's own bytes (a temporary file), in its words.
  int Note(int rc) {
    // Must directly follow the failed operation, as errno is read here. A zero passes through and
    // leaves the last reason alone.
    if (rc == 0) return 0;
    reason = std::string("a temporary file of the view: ") + std::strerror(errno);
    if (refused.what.empty()) {
      refused = {"",
                 "cannot keep what the run would write: " + reason + " (TMPDIR, /var/tmp, /tmp)"};
    }
    return rc;
  }

  // Records a refusal to read a file underneath, under the path it was first seen by, and hands
  // back `rc` for the caller to return.
  int Refuse(const Rights& below, int rc, std::string what) {
    reason = what;
    if (refused.what.empty()) refused = {below.origin, std::move(what)};
    return rc;
  }

  // Counts the handles on each node; a node without one has no entry.
  std::unordered_map<const Node*, std::uint32_t> open_;
};

namespace {

// A handle on a node with a position of its own. Reads and writes go to the store, so several
// handles on one node see each other's changes at once.
class OverlayFile final : public File {
 public:
  // A writable file shares what it wrote once it is closed.
  OverlayFile(std::shared_ptr<OverlayFileSystem::Store> store, OverlayFileSystem::Node* node,
              bool writable, bool append = false)
      : store_(std::move(store)), node_(node), writable_(writable), append_(append) {
    store_->Opened(node_);
  }
  // The node counts as open until the handle is destroyed, not just until Close: the last Closed
  // may free the bytes.
  ~OverlayFile() override {
    Close();
    store_->Closed(node_);
  }

  int Read(std::uint8_t* buf, std::size_t n, std::size_t* got) override {
    if (int rc = store_->ReadAt(node_, pos_, buf, n, got)) return rc;
    // Moves on by what was really read; at the end of the file that is 0.
    pos_ += *got;
    return 0;
  }

  int Write(const std::uint8_t* buf, std::size_t n) override {
    if (!writable_) return 5;
    // As underneath: an appending write lands at the end, wherever the
    // position was.
    if (append_) pos_ = store_->Size(node_);
    if (int rc = store_->WriteAt(node_, pos_, buf, n)) return rc;
    pos_ += n;
    return 0;
  }

  int Size(std::uint64_t* size) override {
    *size = store_->Size(node_);
    return 0;
  }
  int SeekEnd() override {
    pos_ = store_->Size(node_);
    return 0;
  }
  // A position past the end is accepted: a read there gets nothing, and a write fills the gap with
  // zeros.
  int Seek(std::uint64_t pos) override {
    pos_ = pos;
    return 0;
  }
  // Nothing to force to disk, as the view's bytes are not meant to last.
  int Sync() override { return 0; }
  int Truncate() override {
    if (!writable_) return 5;
    node_->data.Clear();
    // Marks the node as loaded although nothing was read: the file underneath must no longer count
    // in its size or its reads.
    node_->loaded = true;
    pos_ = 0;
    return 0;
  }
  int Close() override {
    // May run again from the destructor, since Share touches only bytes held in a vector. A later
    // write through another handle copies them back out.
    if (writable_) node_->data.Share(store_->shared);
    return 0;
  }

 private:
  // Keeps the node's address valid even when the view is gone.
  std::shared_ptr<OverlayFileSystem::Store> store_;
  OverlayFileSystem::Node* node_;
  bool writable_;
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
  OverlayDirectory(OverlayFileSystem* view, std::string path, bool forget)
      : view_(view), path_(std::move(path)), forget_(forget) {}
  const std::string& path() const override { return path_; }
  int Create(const std::string& name, std::unique_ptr<File>* out) override {
    const std::string path = path_.empty() ? name : path_ + "/" + name;
    return forget_ ? view_->CreateForgotten(path, out) : view_->Create(path, out);
  }
  int List(std::vector<std::string>* names) override { return view_->List(path_, names); }
  int ListDos(std::vector<std::string>* names) override { return view_->ListDos(path_, names); }
  int Sync(const std::vector<std::string>&) override { return view_->SyncDir(path_); }
  int SyncEach(const NameSource&) override { return view_->SyncDir(path_); }

 private:
  // Not owned: the view must outlive the directories it hands out.
  OverlayFileSystem* view_;
  std::string path_;
  // Set when files created through this directory are to be taken without being kept.
  bool forget_;
};

}  // namespace

OverlayFileSystem::Bytes::~Bytes() { Clear(); }

std::uint64_t OverlayFileSystem::Bytes::size() const {
  switch (kind()) {
    case kHeap:
      return as<std::vector<std::uint8_t>>()->size();
    case kShared:
      return as<const std::string>()->size();
    case kDisk:
      return as<Spilled>()->size;
    default:
      return 0;
  }
}

// Null for bytes on disk and for an empty content, so a caller must know the size before it reads
// null as "on disk".
const std::uint8_t* OverlayFileSystem::Bytes::InMemory() const {
  switch (kind()) {
    case kHeap:
      return as<std::vector<std::uint8_t>>()->data();
    case kShared:
      return reinterpret_cast<const std::uint8_t*>(as<const std::string>()->data());
    default:
      return nullptr;
  }
}

// Frees a vector or a temporary file. A shared copy is just let go, because Shared owns it and
// other nodes may use it.
void OverlayFileSystem::Bytes::Clear() {
  if (kind() == kHeap) {
    delete as<std::vector<std::uint8_t>>();
  } else if (kind() == kDisk) {
    Spilled* disk = as<Spilled>();
    close(disk->fd);
    delete disk;
  }
  bits_ = 0;
}

void OverlayFileSystem::Bytes::Share(Shared& shared) {
  if (kind() != kHeap) return;
  auto* heap = as<std::vector<std::uint8_t>>();
  // The copy is taken before the vector is deleted, as it is made from it.
  const std::string* copy = shared.Of(*heap);
  delete heap;
  Set(copy, kShared);
}

// Moves the bytes to a temporary file once `want` exceeds kSpillSize; up to and including that
// size they stay in memory. Once on disk they stay there until Clear, even if nothing large is
// written again.
int OverlayFileSystem::Bytes::Spill(std::uint64_t want) {
  static_assert(alignof(std::vector<std::uint8_t>) > kMask && alignof(std::string) > kMask &&
                    alignof(Spilled) > kMask,
                "a file's bytes keep their kind in their pointer's low bits");
  if (kind() == kDisk || want <= kSpillSize) return 0;
  int fd = AnonymousFile();
  if (fd < 0) return 101;
  const std::uint64_t size = this->size();
  // On a failure the file is dropped and the old bytes remain in place, because Clear comes only
  // after the copy has succeeded.
  if (size && WriteAllAt(fd, InMemory(), static_cast<std::size_t>(size), 0) != 0) {
    close(fd);
    return 101;
  }
  auto* disk = new Spilled{fd, size};
  Clear();
  Set(disk, kDisk);
  return 0;
}

int OverlayFileSystem::Bytes::ReadAt(std::uint64_t pos, std::uint8_t* buf, std::size_t n,
                                     std::size_t* got) const {
  *got = 0;
  const std::uint64_t size = this->size();
  // Reading at or past the end is no error; it succeeds with `got` at 0.
  if (pos >= size) return 0;
  n = static_cast<std::size_t>(std::min<std::uint64_t>(n, size - pos));
  // The content is not empty here, so null can only mean the temporary file.
  if (const std::uint8_t* bytes = InMemory()) {
    std::copy_n(bytes + pos, n, buf);
  } else if (ReadAllAt(as<Spilled>()->fd, buf, n, pos) != 0) {
    return 100;
  }
  *got = n;
  return 0;
}

int OverlayFileSystem::Bytes::WriteAt(std::uint64_t pos, const std::uint8_t* buf, std::size_t n) {
  // A write inside the content leaves its size alone: with 10 bytes, 4 at position 2 give an end
  // of 10, and 4 at position 8 give 12.
  const std::uint64_t end = std::max(size(), pos + n);
  // Before any byte is written, so the vector never grows beyond kSpillSize.
  if (int rc = Spill(end)) return rc;
  if (kind() == kDisk) {
    Spilled* disk = as<Spilled>();
    if (WriteAllAt(disk->fd, buf, n, pos) != 0) return 101;
    disk->size = end;
    return 0;
  }
  if (kind() != kHeap) {
    // Shared bytes are copied before they change.
    auto* heap = new std::vector<std::uint8_t>();
    if (kind() == kShared) {
      const std::string* copy = as<const std::string>();
      heap->assign(copy->begin(), copy->end());
    }
    // Nothing is freed before this: the bytes were either none or a copy that Shared owns.
    Set(heap, kHeap);
  }
  auto* heap = as<std::vector<std::uint8_t>>();
  // Growing fills with zeros, also between the old end and `pos`.
  if (heap->size() < end) heap->resize(static_cast<std::size_t>(end));
  std::copy_n(buf, n, heap->begin() + static_cast<std::ptrdiff_t>(pos));
  return 0;
}

OverlayFileSystem::OverlayFileSystem(FileSystem* base)
    : base_(base), store_(std::make_shared<Store>()), slots_(16, 0) {}

OverlayFileSystem::~OverlayFileSystem() = default;

// Null for id 0, which lets callers pass on the result of Find unchecked. The address stays valid,
// as the nodes lie in a deque.
OverlayFileSystem::Node* OverlayFileSystem::At(NodeId id) const {
  return id ? &store_->nodes[id - 1] : nullptr;
}

OverlayFileSystem::NodeId OverlayFileSystem::Make() {
  store_->nodes.emplace_back();
  return static_cast<NodeId>(store_->nodes.size());
}

// Null for no node, and for one made in the view, which has no file underneath.
const OverlayFileSystem::Rights* OverlayFileSystem::RightsOf(const Node* node) const {
  return node && node->below ? &store_->rights[node->below - 1] : nullptr;
}

int OverlayFileSystem::RemoveError(const Node* node) const {
  const Rights* rights = RightsOf(node);
  // A node without rights may always be removed, as may a name without a node.
  return rights ? rights->remove_error : 0;
}

std::string_view OverlayFileSystem::Keep(std::string_view text) {
  // In blocks that never move, so the names' keys stay put.
  constexpr std::size_t kBlock = 64 * 1024;
  // The rest of the previous block is given up. A text longer than a block gets one of its own
  // size.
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

// Gives the slot that holds `key`, or the empty one where it belongs. The slots hold an index into
// `names_` plus 1, so 0 means empty.
std::size_t OverlayFileSystem::Slot(std::string_view key) const {
  // Triangular steps over a power of two visit every slot, and one is
  // always empty.
  const std::size_t mask = slots_.size() - 1;
  // With 16 slots and a start at 5, the steps visit 5, 6, 8, 11, 15, 4 and so on.
  std::size_t at = std::hash<std::string_view>{}(key)&mask;
  for (std::size_t step = 1;; ++step) {
    const std::uint32_t index = slots_[at];
    if (index == 0 || names_[index - 1].Key() == key) return at;
    at = (at + step) & mask;
  }
}

void OverlayFileSystem::Grow() {
  std::vector<std::uint32_t> old(slots_.size() * 2, 0);
  old.swap(slots_);
  old = {};
  // The names themselves stay where they are; the slots are filled again from them, as each key's
  // slot depends on the table's size.
  for (std::size_t i = 0; i < names_.size(); ++i) {
    slots_[Slot(names_[i].Key())] = static_cast<std::uint32_t>(i + 1);
  }
}

// Points a name at a node, or with node 0 records that nothing stands under it. An erased name is
// kept, because it must go on hiding the file underneath. The spelling of the first call is the
// one kept for reports.
OverlayFileSystem::Name& OverlayFileSystem::Remember(const std::string& path, NodeId node) {
  const std::string key = Normal(path);
  std::size_t slot = Slot(key);
  if (slots_[slot] == 0) {
    // Kept at most four fifths full.
    if ((names_.size() + 1) * 5 > slots_.size() * 4) {
      // With 16 slots this happens at the 13th name: 13 * 5 is 65, more than 64. The slot found
      // before is void afterwards.
      Grow();
      slot = Slot(key);
    }
    const auto index = static_cast<std::uint32_t>(names_.size());
    const std::string_view kept = Keep(key);
    Name name{kept.data(), static_cast<std::uint32_t>(kept.size()), 0};
    if (path != key) {
      name.size_flags |= Name::kRespelled;
      spellings_.emplace(index, Keep(path));
    }
    names_.push_back(name);
    slots_[slot] = index + 1;
  }
  Name& name = names_[slots_[slot] - 1];
  if (node) {
    NameAdded(path);
  } else {
    NameRemoved(path);
  }
  // The new node is held before the old one is let go: they may be one.
  if (node) ++At(node)->names;
  const NodeId old = name.node;
  name.node = node;
  // If this was the old node's last name and no handle is open on it, its bytes are freed here.
  if (old) store_->Unnamed(At(old));
  return name;
}

// Null means the view knows nothing of the path and the file system underneath has the answer; a
// name with node 0 means the file is gone. Callers must keep the two apart.
const OverlayFileSystem::Name* OverlayFileSystem::Known(const std::string& path) const {
  const std::uint32_t index = slots_[Slot(Normal(path))];
  return index ? &names_[index - 1] : nullptr;
}

std::string_view OverlayFileSystem::Spelling(std::uint32_t index) const {
  const Name& name = names_[index];
  return name.size_flags & Name::kRespelled ? spellings_.at(index) : name.Key();
}

// Passes on a result from underneath together with its reason, and clears the reason on success.
int OverlayFileSystem::Below(int rc) {
  store_->reason = rc ? base_->LastReason() : "";
  return rc;
}

// Sets the reason for LastReason; with 0 and "" it reports success. Unlike the store's Refuse it
// does not touch Refusal(), as these are answers the run itself would get.
int OverlayFileSystem::Refuse(int rc, const std::string& reason) {
  store_->reason = reason;
  return rc;
}

// The node under a path, made at first sight; 0 for a missing file and also for a directory, so
// callers that must tell those apart ask KindOf first.
OverlayFileSystem::NodeId OverlayFileSystem::Find(const std::string& path) {
  if (const Name* known = Known(path)) return known->node;
  FileKind kind = base_->KindOf(path);
  if (kind == FileKind::kNone || kind == FileKind::kDirectory) return 0;
  return Sight(path, kind);
}

// Takes a file underneath into the view: notes its rights and gives it a node and a name. Its
// content is not opened for reading yet; OpenBelow does that when it is needed.
OverlayFileSystem::NodeId OverlayFileSystem::Sight(const std::string& path, FileKind kind) {
  Rights& rights = store_->rights.emplace_back();
  rights.origin = path;
  // The read-only attribute stops a create afresh, a replace or an erase,
  // and a file this user may not write stops a rewrite in place, as
  // underneath; a link or a FIFO under the name is only ever removed.
  // Asked once: the run's own changes never give a file other rights.
  if (kind == FileKind::kRegular) {
    rights.remove_error = base_->CanRemove(path);
    if (rights.remove_error) rights.remove_reason = base_->LastReason();
    std::unique_ptr<File> probe;
    // Opened just to learn whether writing would be allowed; nothing is written.
    rights.write_error = base_->Open(path, OpenMode::kReadWrite, &probe);
    if (rights.write_error) rights.write_reason = base_->LastReason();
    if (probe) probe->Close();
  }
  const NodeId node = Make();
  // The number of rights after the new one was added, which is its place counted from 1.
  At(node)->below = static_cast<std::uint32_t>(store_->rights.size());
  Remember(path, node);
  return node;
}

int OverlayFileSystem::WritableDir(const std::string& dir) { return Below(base_->CanWriteIn(dir)); }

// Opens the file underneath once per node and fixes its size for the life of the view. ReadBelow
// measures against that size to notice a file that shrank.
int OverlayFileSystem::OpenBelow(Node& node) {
  if (node.loaded) return 0;
  Rights& below = store_->rights[node.below - 1];
  if (below.file) return 0;
  std::unique_ptr<File> file;
  int rc = base_->Open(below.origin, OpenMode::kReadOnly, &file);
  if (rc == 0) rc = file->Size(&below.size);
  if (rc) return Below(rc);
  // Stored last, so that after a failure the next call tries again.
  below.file = std::move(file);
  return 0;
}

bool OverlayFileSystem::DirExists(const std::string& dir) {
  // The empty path is the current directory.
  if (Normal(dir).empty()) return true;
  auto it = dirs_.find(Normal(dir));
  if (it != dirs_.end()) return it->second;
  // A link to a directory serves as one, as it does for the run.
  bool ok = base_->KindOf(dir) == FileKind::kDirectory ||
            base_->KindOf(dir + "/.") == FileKind::kDirectory;
  // The answer is kept, also a negative one, so a directory is looked up underneath once.
  dirs_[Normal(dir)] = ok;
  return ok;
}

int OverlayFileSystem::MissingError(const std::string& path) {
  // Gives 2 when just the file is missing and 3 when its directory is missing too.
  return Refuse(DirExists(DirName(path)) ? 2 : 3, "No such file or directory");
}

int OverlayFileSystem::Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* out) {
  const Name* known = Known(path);
  NodeId id = 0;
  if (!known) {
    // First sight: the file system underneath says whether the run could
    // open it so.
    std::unique_ptr<File> file;
    // Opened in the very mode asked for, so a failure carries the error the run would meet.
    if (int rc = base_->Open(path, mode, &file)) return Below(rc);
    file->Close();
    // A file first read may be opened for writing later: the node learns
    // now whether that would work.
    id = Sight(path, FileKind::kRegular);
  } else {
    id = known->node;
    // The name was erased or moved away in the view, even if the file underneath still exists.
    if (!id) return MissingError(path);
    const Rights* rights = RightsOf(At(id));
    // A file made in the view has no rights to check. The rights follow the node, so a renamed
    // file keeps its restrictions.
    if (mode != OpenMode::kReadOnly && rights && rights->write_error) {
      return Refuse(rights->write_error, rights->write_reason);
    }
  }
  Node* node = At(id);
  if (int rc = OpenBelow(*node)) return rc;
  *out = std::make_unique<OverlayFile>(store_, node, mode != OpenMode::kReadOnly,
                                       mode == OpenMode::kAppend);
  return 0;
}

int OverlayFileSystem::Fresh(const std::string& path, std::unique_ptr<File>* out, bool forget) {
  if (!DirExists(DirName(path))) return Refuse(3, "No such file or directory");
  if (int rc = WritableDir(DirName(path))) return rc;
  // The writes go nowhere and no name is recorded, so the view does not list or find such a file
  // afterwards. The checks above still apply to it.
  if (forget) {
    *out = std::make_unique<NullFile>();
    return Refuse(0, "");
  }
  const NodeId id = Make();
  // There is no file underneath; without this mark the store would look for its rights.
  At(id)->loaded = true;
  // A file that stood under the name loses it here, but stays readable through handles already
  // open on it.
  Remember(path, id).size_flags |= Name::kCreated;
  *out = std::make_unique<OverlayFile>(store_, At(id), true);
  return Refuse(0, "");
}

int OverlayFileSystem::Create(const std::string& path, std::unique_ptr<File>* out) {
  return CreateAs(path, out, false);
}

int OverlayFileSystem::CreateAs(const std::string& path, std::unique_ptr<File>* out, bool forget) {
  // Whatever stands under the name goes, but a directory or a read-only
  // file stops the create, as underneath.
  if (KindOf(path) == FileKind::kDirectory) return Refuse(5, "is a directory");
  const Node* node = At(Find(path));
  if (int rc = RemoveError(node)) return Refuse(rc, RightsOf(node)->remove_reason);
  return Fresh(path, out, forget);
}

int OverlayFileSystem::CreateForgotten(const std::string& path, std::unique_ptr<File>* out) {
  return CreateAs(path, out, true);
}

int OverlayFileSystem::CreateNew(const std::string& path, std::unique_ptr<File>* out) {
  // Anything under the name refuses this, a directory too, where Create would replace a file.
  if (KindOf(path) != FileKind::kNone) return Refuse(5, "File exists");
  return Fresh(path, out);
}

// Moves a name to a path that must be free. All checks come before the first change, so a refusal
// leaves both names as they were.
int OverlayFileSystem::Rename(const std::string& from, const std::string& to) {
  const NodeId node = Find(from);
  if (!node) return MissingError(from);
  if (!DirExists(DirName(to))) return Refuse(3, "No such file or directory");
  if (KindOf(to) != FileKind::kNone) return Refuse(5, "File exists");
  if (int rc = WritableDir(DirName(from))) return rc;
  if (int rc = WritableDir(DirName(to))) return rc;
  // The new name is given before the old one is taken away: in the other order the node would have
  // no name for a moment, and its bytes would be freed.
  Remember(to, node);
  Remember(from, 0);
  return Refuse(0, "");
}

// As Rename, but a file under `to` is let go, unless its read-only state forbids that. As there,
// the new name must come first.
int OverlayFileSystem::Replace(const std::string& from, const std::string& to) {
  const NodeId node = Find(from);
  if (!node) return MissingError(from);
  if (!DirExists(DirName(to))) return Refuse(3, "No such file or directory");
  if (KindOf(to) == FileKind::kDirectory) return Refuse(5, "is a directory");
  const Node* old = At(Find(to));
  if (int rc = RemoveError(old)) return Refuse(rc, RightsOf(old)->remove_reason);
  if (int rc = WritableDir(DirName(from))) return rc;
  if (int rc = WritableDir(DirName(to))) return rc;
  Remember(to, node);
  Remember(from, 0);
  return Refuse(0, "");
}

int OverlayFileSystem::Erase(const std::string& path) {
  const Node* node = At(Find(path));
  if (!node) return MissingError(path);
  if (int rc = RemoveError(node)) return Refuse(rc, RightsOf(node)->remove_reason);
  if (int rc = WritableDir(DirName(path))) return rc;
  // The name stays on record with no node, which hides the file underneath from lookups and
  // listings.
  Remember(path, 0);
  return Refuse(0, "");
}

int OverlayFileSystem::SyncDir(const std::string& dir) {
  return DirExists(dir) ? 0 : Refuse(3, "No such file or directory");
}

int OverlayFileSystem::List(const std::string& dir, std::vector<std::string>* names) {
  return ListIn(dir, names, false);
}

int OverlayFileSystem::ListDos(const std::string& dir, std::vector<std::string>* names) {
  return ListIn(dir, names, true);
}

// Joins the listing from underneath with the names of the view: those erased are left out, those
// made or moved in are added. With `dos_only` the names of the view pass the same kind of filter.
int OverlayFileSystem::ListIn(const std::string& dir, std::vector<std::string>* names,
                              bool dos_only) {
  std::vector<std::string> below;
  const std::string key = Normal(dir);
  // The board directory as the command underneath listed it, once.
  if (int rc = key.empty() ? ListBoard(*base_, &below)
               : dos_only  ? base_->ListDos(dir, &below)
                           : base_->List(dir, &below)) {
    return Below(rc);
  }
  std::set<std::string> seen;
  auto in_view = [&](const std::string& name) {
    const Name* known = Known(key.empty() ? name : key + "/" + name);
    // A name the view does not know is shown as it is underneath.
    return !known || known->node != 0;
  };
  for (const auto& name : below) {
    if (in_view(name) && seen.insert(name).second) names->push_back(name);
  }
  // The view's own names in the directory after them, in the order of
  // their paths.
  std::vector<std::string_view> made;
  for (std::size_t i = 0; i < names_.size(); ++i) {
    const Name& known = names_[i];
    // This also meets files already listed from underneath; `seen` keeps them from appearing
    // twice.
    if (known.node && Normal(DirName(std::string(known.Key()))) == key &&
        (!dos_only || IsDosName(BaseName(std::string(known.Key()))))) {
      made.push_back(known.Key());
    }
  }
  std::sort(made.begin(), made.end());
  for (std::string_view path : made) {
    std::string name = BaseName(std::string(path));
    if (seen.insert(name).second) names->push_back(name);
  }
  return 0;
}

bool OverlayFileSystem::Exists(const std::string& path) {
  // A known name is answered by the view alone, so an erased file is missing even though it still
  // exists underneath.
  if (const Name* known = Known(path)) return known->node != 0;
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
  const Node* node = At(Find(path));
  // A missing file gives 0, as nothing stands in the way of its removal.
  if (int rc = RemoveError(node)) return Refuse(rc, RightsOf(node)->remove_reason);
  return Refuse(0, "");
}

int OverlayFileSystem::OpenDirectory(const std::string& path, std::unique_ptr<Directory>* out) {
  std::unique_ptr<Directory> below;
  // Opened underneath even when the view's own directory is handed out, so that errors come out
  // the same.
  if (int rc = base_->OpenDirectory(path, &below)) return Below(rc);
  // Changes made through this directory really happen, as the caller gets the one from underneath.
  if (pass_ && Normal(path) == passed_) {
    *out = std::move(below);
  } else {
    *out = std::make_unique<OverlayDirectory>(this, path, forget_);
  }
  return Refuse(0, "");
}

void OverlayFileSystem::PassThrough(const std::string& path) {
  // One directory at a time: a second call takes the place of the first.
  passed_ = Normal(path);
  pass_ = true;
}

// A question about a file's names or owner, asked of the file underneath
// that a name of the view came from.
int OverlayFileSystem::AskOrigin(const std::string& path,
                                 int (FileSystem::*ask)(const std::string&)) {
  const Name* known = Known(path);
  if (!known) return Below((base_->*ask)(path));
  const Rights* rights = RightsOf(At(known->node));
  // An erased file, or one made in the view, has nothing underneath to ask about and passes.
  if (!rights) return Refuse(0, "");
  // Asked under the path where the file was first seen, as the new name of a renamed file does not
  // exist underneath.
  return Below((base_->*ask)(rights->origin));
}

int OverlayFileSystem::CheckOwnNames(const std::string& path) {
  return AskOrigin(path, &FileSystem::CheckOwnNames);
}

int OverlayFileSystem::CheckReadable(const std::string& path) {
  return AskOrigin(path, &FileSystem::CheckReadable);
}

// Grants the lock without asking underneath, so no other process is held up or noticed.
int OverlayFileSystem::TryLock(LockKind, bool* held) {
  *held = true;
  return 0;
}

std::vector<std::string> OverlayFileSystem::Touched() const {
  std::vector<std::string> paths;
  paths.reserve(names_.size());
  ForEachTouched([&](std::string_view path) { paths.emplace_back(path); });
  return paths;
}

std::size_t OverlayFileSystem::TouchedCount() const { return names_.size(); }

// Visits up to `first` names, sorted by spelling. The names are picked in the order they were
// recorded, before the sort: with `first` at 2 these are the two touched earliest, not the two
// that sort lowest.
void OverlayFileSystem::ForEachTouched(const std::function<void(std::string_view)>& f,
                                       std::size_t first) const {
  std::vector<std::uint32_t> order(std::min(first, names_.size()));
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](std::uint32_t a, std::uint32_t b) { return Spelling(a) < Spelling(b); });
  // A spelling stays where it is while later names are added.
  for (std::uint32_t i : order) f(Spelling(i));
}

// The whole content in memory, or nothing when the file is missing or cannot be read in full.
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
  Node* node = At(Find(path));
  // Opened underneath first, because the size and the reads of a node not yet loaded depend on it.
  if (!node || OpenBelow(*node) != 0) return nullptr;
  return std::make_unique<OverlayFile>(store_, node, false);
}

bool OverlayFileSystem::WasCreated(const std::string& path) const {
  const Name* known = Known(path);
  // The mark belongs to the name: Rename does not carry it over to the new one, and an erase does
  // not remove it.
  return known && (known->size_flags & Name::kCreated);
}

// True when the path still holds its own file from underneath with at most bytes added at its end;
// `appended` then tells whether there are any, and is left alone otherwise.
bool OverlayFileSystem::OnlyAppended(const std::string& path, bool* appended) {
  const Name* known = Known(path);
  const Node* node = known ? At(known->node) : nullptr;
  // The order matters: a node that is not loaded has a file underneath, so its rights exist by the
  // time they are read.
  if (!node || node->loaded || (known->size_flags & Name::kCreated) ||
      Normal(RightsOf(node)->origin) != Normal(path)) {
    return false;
  }
  *appended = node->data.size() != 0;
  return true;
}

// A file of exactly this size may still be read.
void OverlayFileSystem::LimitReads(std::uint64_t bytes) { store_->limit = bytes; }

// Its `what` is empty as long as the view could read and keep everything.
const OverlayFileSystem::Refused& OverlayFileSystem::Refusal() const { return store_->refused; }

std::string OverlayFileSystem::LastReason() const { return store_->reason; }

}  // namespace tw
