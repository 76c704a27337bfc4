// A file system that reads through to another one and keeps every write
// to itself: the run on top of it sees its own creates, writes, renames
// and erases, and nothing underneath changes. The sysop's preview runs
// the real expiry run on it. It never writes, locks or syncs anything on
// the file system underneath; it opens files there only to read them or
// to learn whether the run could write them, and asks it whether the run
// could create, rename and erase names: a file or directory the user may
// not write fails in the view as it would underneath, with its number.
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
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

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
  bool Exists(const std::string& path) override;
  FileKind KindOf(const std::string& path) override;
  int CanWriteIn(const std::string& dir) override;
  int CanRemove(const std::string& path) override;
  // The directory as underneath opens it, so a link there that the run
  // would refuse stops the view too; the names made in it stay in the view.
  int OpenDirectory(const std::string& path, std::unique_ptr<Directory>* out) override;
  // As underneath for a file from there; a file the run made has one name.
  int CheckOwnNames(const std::string& path) override;
  // A lock would order nothing: the run's lock is always held at once.
  int TryLock(LockKind kind, bool* held) override;
  void Unlock() override {}
  std::string LastReason() const override { return reason_; }

  // Every path the run created, opened, renamed or erased, as the run
  // spelled it (the first spelling of each file), sorted.
  std::vector<std::string> Touched() const;
  // The content a path has in the view, or nullopt when it has none (or
  // cannot be read). Untouched files are read from underneath.
  std::optional<std::vector<std::uint8_t>> Content(const std::string& path);
  // The same as a file open for reading at its start, for reading a large
  // one in blocks; nullptr when it has none (or cannot be read).
  std::unique_ptr<File> ContentFile(const std::string& path);
  // The run created or truncated the path.
  bool WasCreated(const std::string& path) const;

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
    std::uint64_t size() const { return size_; }
    // Up to n bytes from `pos`; *got < n only at the end.
    int ReadAt(std::uint64_t pos, std::uint8_t* buf, std::size_t n, std::size_t* got) const;
    int WriteAt(std::uint64_t pos, const std::uint8_t* buf, std::size_t n);
    void Clear();
    // Bytes of its own on the heap give way to the shared copy of them.
    void Share(Shared& shared);

   private:
    int Spill(std::uint64_t want);
    std::unique_ptr<std::vector<std::uint8_t>> heap_;  // its own, while written
    std::shared_ptr<const std::string> shared_;        // or the shared copy
    int fd_ = -1;
    std::uint64_t size_ = 0;
  };

  // What underneath says to removing a file's name (the read-only
  // attribute) and to opening it for writing, with its reasons.
  struct Rights {
    std::string origin;  // its path underneath
    int remove_error = 0;
    std::string remove_reason;
    int write_error = 0;
    std::string write_reason;
  };

  struct Node {
    Bytes data;
    bool loaded = false;  // false: `data` is still the file `below->origin`
    // For a file found underneath; null for one the run made.
    std::unique_ptr<const Rights> below;
    int remove_error() const { return below ? below->remove_error : 0; }
    int write_error() const { return below ? below->write_error : 0; }
  };

 private:
  // The node a path names in the view, made from the file underneath on
  // first use; nullptr when there is none.
  std::shared_ptr<Node> Find(const std::string& path);
  // A node for the file `path` underneath, of kind `kind`, remembered.
  std::shared_ptr<Node> Sight(const std::string& path, FileKind kind);
  int Load(Node& node);
  bool DirExists(const std::string& dir);
  int MissingError(const std::string& path);
  // A failure of the file system underneath, with its reason, or one of
  // the view's own.
  int Below(int rc);
  int Refuse(int rc, const std::string& reason);
  // Create and CreateNew: a new empty file in the view.
  int Fresh(const std::string& path, std::unique_ptr<File>* out);
  // Names are made, renamed and removed in a directory only as far as
  // underneath lets this user: 0, or the error with its reason.
  int WritableDir(const std::string& dir);
  // The entry of `path` in the view, made on first sight, with the
  // run's first spelling of it.
  struct Name;
  Name& Remember(const std::string& path, std::shared_ptr<Node> node);
  const Name* Known(const std::string& path) const;

  // Every name the view has met, by normalised path: its node (null for a
  // file the run erased or renamed), the run's first spelling and whether
  // the run created it. The paths' characters live in `text_`.
  struct Name {
    std::shared_ptr<Node> node;
    std::string_view spelling;
    bool created = false;
  };
  std::string_view Keep(std::string_view text);

  FileSystem* base_;
  std::map<std::string_view, Name, std::less<>> names_;
  std::vector<std::unique_ptr<char[]>> text_;
  char* text_at_ = nullptr;
  std::size_t text_left_ = 0;
  std::shared_ptr<Shared> shared_;
  std::map<std::string, bool> dirs_;  // directories underneath, as first seen
  std::string reason_;
};

}  // namespace tw
