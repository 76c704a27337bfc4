// A file system that reads through to another one and keeps every write
// to itself: the run on top of it sees its own creates, writes, renames
// and erases, and nothing underneath changes. The sysop's preview runs
// the real expiry run on it. It never writes, locks or syncs anything on
// the file system underneath; it opens files there only to read them or
// to learn whether the run could write them, and asks it whether the run
// could create, rename and erase names: a file or directory the user may
// not write fails in the view as it would underneath, with its number.
// A file found underneath is read there, by count up to the size it had
// when the view first opened it, and what the run appends to it is kept
// apart: a change log of any size is never copied. Only a file the run
// rewrites in place is copied into the view, up to that size. No more
// than the read limit is read of any one file underneath.
// A file's bytes in the view stay on the heap while they are few, and
// once written they are shared by every small file of the same bytes (a
// hundred thousand renewal notices of one text hold it once); a larger
// file moves to an unnamed temporary file of its own on disk, in $TMPDIR,
// else /var/tmp, else /tmp (never in the board directory), and only where
// none of these gives one to an anonymous file in memory. So a run that
// rewrites a large user file costs the machine's memory no more than a
// small one. The names the run made cost a few dozen bytes each.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "data/block_vector.h"
#include "data/file_system.h"

namespace tw {

class OverlayFileSystem final : public FileSystem {
 public:
  explicit OverlayFileSystem(FileSystem* base);
  ~OverlayFileSystem() override;

  int Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* out) override;
  int Create(const std::string& path, std::unique_ptr<File>* out) override;
  int CreateNew(const std::string& path, std::unique_ptr<File>* out) override;
  int Rename(const std::string& from, const std::string& to) override;
  int Replace(const std::string& from, const std::string& to) override;
  int Erase(const std::string& path) override;
  int SyncDir(const std::string& dir) override;
  int List(const std::string& dir, std::vector<std::string>* names) override;
  int ListDos(const std::string& dir, std::vector<std::string>* names) override;
  bool Exists(const std::string& path) override;
  FileKind KindOf(const std::string& path) override;
  int CanWriteIn(const std::string& dir) override;
  int CanRemove(const std::string& path) override;
  // The directory as underneath opens it, so a link there that the run
  // would refuse stops the view too; the names made in it stay in the view.
  int OpenDirectory(const std::string& path, std::unique_ptr<Directory>* out) override;
  // The directory `path` is handed out as underneath opens it, its names
  // made there and not in the view: only for a directory underneath that
  // itself writes nothing, such as one that only counts what is made.
  void PassThrough(const std::string& path);
  // The files the run creates in a directory it opened (OpenDirectory)
  // are checked as any other (the directory and a file under the name
  // must let the run make them), then their bytes and names are let go:
  // for a view that only asks where the run stops, on a night of a million
  // notices.
  void ForgetDirectoryCreates() { forget_ = true; }
  // Create, forgetting the file as ForgetDirectoryCreates says.
  int CreateForgotten(const std::string& path, std::unique_ptr<File>* out);
  // As underneath for a file from there; a file the run made has one name.
  int CheckOwnNames(const std::string& path) override;
  bool IsBoardOwner() override { return base_->IsBoardOwner(); }
  int CheckReadable(const std::string& path) override;
  // A lock would order nothing: the run's lock is always held at once.
  int TryLock(LockKind kind, bool* held) override;
  void Unlock() override {}
  std::string LastReason() const override;
  // As underneath: the rights the run would meet are those on disk.
  std::string WritersOf(const std::string& path) override { return base_->WritersOf(path); }

  // Every path the run created, opened, renamed or erased, as the run
  // spelled it (the first spelling of each file), sorted.
  std::vector<std::string> Touched() const;
  // The same, each handed to f in turn in that order, without a copy of
  // them all (a run that writes a million notices touches a million
  // paths). With `first`, only the first `first` paths the view met
  // (see TouchedCount): what the caller's own reads add since is left out.
  void ForEachTouched(const std::function<void(std::string_view)>& f,
                      std::size_t first = SIZE_MAX) const;
  std::size_t TouchedCount() const;
  // The content a path has in the view, or nullopt when it has none (or
  // cannot be read). Untouched files are read from underneath.
  std::optional<std::vector<std::uint8_t>> Content(const std::string& path);
  // The same as a file open for reading at its start, for reading a large
  // one in blocks; nullptr when it has none (or cannot be read).
  std::unique_ptr<File> ContentFile(const std::string& path);
  // The run created or truncated the path.
  bool WasCreated(const std::string& path) const;
  // The file under `path` is the one underneath of that name, with at
  // most bytes appended by the run: *appended tells whether there are any.
  bool OnlyAppended(const std::string& path, bool* appended);

  // No file underneath is read past `bytes`: a read that would is refused
  // (with 8, not enough memory) and Refusal tells of it.
  void LimitReads(std::uint64_t bytes);
  // Why the view itself failed the run, its first such failure: a file
  // past the read limit, one that changed underneath while the view read
  // it, or the view's own temporary files (a full disk; no `path`). Empty
  // `what` for none.
  struct Refused {
    std::string path;  // as underneath
    std::string what;  // "1099511627776 bytes, too large to read"
  };
  const Refused& Refusal() const;

  // Written small files' bytes, one copy of each content.
  class Shared;

  // The bytes of one file of the view: on the heap up to kSpillSize, past
  // that in a temporary file. Each call gives 0 or the DOS number of its
  // failure (100 read, 101 write).
  class Bytes {
   public:
    static constexpr std::size_t kSpillSize = 64 * 1024;
    Bytes() = default;
    ~Bytes();
    Bytes(const Bytes&) = delete;
    Bytes& operator=(const Bytes&) = delete;
    std::uint64_t size() const;
    // Up to n bytes from `pos`; *got < n only at the end.
    int ReadAt(std::uint64_t pos, std::uint8_t* buf, std::size_t n, std::size_t* got) const;
    int WriteAt(std::uint64_t pos, const std::uint8_t* buf, std::size_t n);
    void Clear();
    void Swap(Bytes& other) { std::swap(bits_, other.bits_); }
    // Bytes of its own on the heap give way to the shared copy of them.
    void Share(Shared& shared);

   private:
    // A file on disk with its size.
    struct Spilled {
      int fd;
      std::uint64_t size;
    };
    // One word: the pointer to what holds the bytes, with its kind in the
    // low bits (all three are aligned to 8). Zero: no bytes.
    enum Kind : std::uintptr_t { kNone = 0, kHeap = 1, kShared = 2, kDisk = 3, kMask = 3 };
    Kind kind() const { return static_cast<Kind>(bits_ & kMask); }
    template <typename T>
    T* as() const {
      return reinterpret_cast<T*>(bits_ & ~std::uintptr_t{kMask});
    }
    void Set(const void* p, Kind kind) { bits_ = reinterpret_cast<std::uintptr_t>(p) | kind; }
    // The bytes when they are in memory, else nullptr.
    const std::uint8_t* InMemory() const;
    int Spill(std::uint64_t want);
    std::uintptr_t bits_ = 0;  // its own vector, the shared copy or a Spilled
  };

  // What underneath says to removing a file's name (the read-only
  // attribute) and to opening it for writing, with its reasons.
  struct Rights {
    std::string origin;  // its path underneath
    int remove_error = 0;
    std::string remove_reason;
    int write_error = 0;
    std::string write_reason;
    // Open for reading from the view's first open of it on, with its size
    // then: all the view ever reads of it.
    std::unique_ptr<File> file;
    std::uint64_t size = 0;
  };

  // A file of the view. Nodes live as long as the view (a handle points
  // at its node); a node no name holds any more gives up its bytes once
  // no handle is open on it.
  struct Node {
    Bytes data;
    // For a file found underneath, 1 + its index in the rights; 0 for one
    // the run made.
    std::uint32_t below = 0;
    // false: the file underneath holds the node's first bytes (the size
    // in its rights) and `data` only what the run appended after them.
    bool loaded = false;
    std::uint8_t names = 0;  // how many names hold it (two during a rename)
  };

  // The nodes, the shared bytes and the rights, with the open handles:
  // the view's handles keep it.
  class Store;

 private:
  int AskOrigin(const std::string& path, int (FileSystem::*ask)(const std::string&));
  // A node is named by 1 + its index in the store; 0 names none.
  using NodeId = std::uint32_t;
  Node* At(NodeId id) const;
  NodeId Make();
  // The node a path names in the view, made from the file underneath on
  // first use; 0 when there is none.
  NodeId Find(const std::string& path);
  // A node for the file `path` underneath, of kind `kind`, remembered.
  NodeId Sight(const std::string& path, FileKind kind);
  const Rights* RightsOf(const Node* node) const;
  int RemoveError(const Node* node) const;
  // The file underneath opened for reading, once, and its size learnt.
  int OpenBelow(Node& node);
  bool DirExists(const std::string& dir);
  int MissingError(const std::string& path);
  int ListIn(const std::string& dir, std::vector<std::string>* names, bool dos_only);
  // A failure of the file system underneath, with its reason, or one of
  // the view's own.
  int Below(int rc);
  int Refuse(int rc, const std::string& reason);
  // Create and CreateNew: a new empty file in the view.
  int Fresh(const std::string& path, std::unique_ptr<File>* out, bool forget = false);
  int CreateAs(const std::string& path, std::unique_ptr<File>* out, bool forget);
  // Names are made, renamed and removed in a directory only as far as
  // underneath lets this user: 0, or the error with its reason.
  int WritableDir(const std::string& dir);

  // Every name the view has met, by normalised path (its characters in
  // `text_`): its node (0 for a file the run erased or renamed, else 1 +
  // its index) and whether the run created it; the run's first spelling
  // is kept apart where it differs from the key.
  struct Name {
    const char* key;
    std::uint32_t size_flags;  // the key's size, and the flags below
    std::uint32_t node;
    static constexpr std::uint32_t kCreated = 1u << 31;
    static constexpr std::uint32_t kRespelled = 1u << 30;
    static constexpr std::uint32_t kSizeMask = kRespelled - 1;
    std::string_view Key() const { return {key, size_flags & kSizeMask}; }
  };
  // The entry of `path` in the view, made on first sight with the run's
  // first spelling of it, now holding `node` (or none).
  Name& Remember(const std::string& path, NodeId node);
  const Name* Known(const std::string& path) const;
  std::string_view Spelling(std::uint32_t index) const;
  // The slot of `key` in `slots_`: its name's, or the empty one where it
  // would go.
  std::size_t Slot(std::string_view key) const;
  void Grow();
  std::string_view Keep(std::string_view text);

  FileSystem* base_;
  std::shared_ptr<Store> store_;
  // The names in the order met, found through an open-addressing table
  // of 1 + their index (0: empty), a power of two in size.
  BlockVector<Name, 4096> names_;
  std::string passed_;  // normalised; see PassThrough
  bool pass_ = false;
  bool forget_ = false;  // see ForgetDirectoryCreates
  std::vector<std::uint32_t> slots_;
  std::unordered_map<std::uint32_t, std::string_view> spellings_;
  std::vector<std::unique_ptr<char[]>> text_;
  char* text_at_ = nullptr;
  std::size_t text_left_ = 0;
  std::map<std::string, bool> dirs_;  // directories underneath, as first seen
};

}  // namespace tw
