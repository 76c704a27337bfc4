// An in-memory file system for tests. It records every operation, can fail
// any of them with a chosen DOS error, and can simulate a crash: Crash()
// drops every file byte and directory change that was not synced.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "data/file_system.h"

namespace tw {

using Bytes = std::vector<std::uint8_t>;

enum class FsOp {
  kOpen,
  kCreate,
  kRename,
  kErase,
  kSyncDir,
  kRead,
  kWrite,
  kSize,
  kSync,
  kClose,
  kList,
  kChmod  // a file's mode and owner set
};
const char* FsOpName(FsOp op);

class MemFileSystem final : public FileSystem {
 public:
  MemFileSystem();

  // Called before every operation with its kind and path; a non-zero
  // result makes the operation fail with that error number, unchanged.
  std::function<int(FsOp op, const std::string& path)> before_op;

  // Test set-up and inspection, outside the operation count.
  void Put(const std::string& path, const Bytes& data, bool synced = true);
  void Put(const std::string& path, const std::string& data, bool synced = true);
  std::optional<Bytes> Get(const std::string& path) const;
  std::string GetText(const std::string& path) const;  // "" if absent
  bool Has(const std::string& path) const { return entries_.count(path) != 0; }
  void SetReadOnly(const std::string& path, bool read_only);
  // Another name for the file at `from`, as a hard link.
  void Link(const std::string& from, const std::string& to);
  // The permission bits and owner of a file, as its descriptor has them.
  File::Permissions PermissionsOf(const std::string& path) const;
  void SetPermissions(const std::string& path, const File::Permissions& p);
  // The user is the superuser: a record file with other names is refused
  // (see FileSystem::CheckOwnNames).
  bool privileged = false;
  // The process runs as the board directory's owner (FileSystem::IsBoardOwner).
  bool board_owner = true;
  bool IsBoardOwner() override { return board_owner; }
  void MakeDir(const std::string& dir);
  // A directory this user may not write: every create, rename or erase of
  // a name in it is 5, as for a directory without write permission.
  void SetDirWritable(const std::string& dir, bool writable);
  std::vector<std::string> Names() const;  // every file, sorted
  // Drops everything not synced: file contents go back to their last
  // Sync, directory entries to their last SyncDir.
  void Crash();
  std::uint64_t ops() const { return ops_; }
  // The bytes every read of a file has handed out, for bounding the work
  // a command does on a file of a given size.
  std::uint64_t bytes_read() const { return bytes_read_; }
  // A free space limit on the bytes of all files; writes past it give 101.
  void SetCapacity(std::optional<std::uint64_t> bytes) { capacity_ = bytes; }

  int Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* out) override;
  int Create(const std::string& path, std::unique_ptr<File>* out) override;
  int CreateNew(const std::string& path, std::unique_ptr<File>* out) override;
  int Rename(const std::string& from, const std::string& to) override;
  int Replace(const std::string& from, const std::string& to) override;
  int Erase(const std::string& path) override;
  int SyncDir(const std::string& dir) override;
  int List(const std::string& dir, std::vector<std::string>* names) override;
  // Outside the operation count, like KindOf: the directory's later
  // creates, lists and syncs are counted as those of its paths.
  int OpenDirectory(const std::string& path, std::unique_ptr<Directory>* out) override;
  int CheckOwnNames(const std::string& path) override;
  std::string LastReason() const override { return reason_; }
  FileKind KindOf(const std::string& path) override;
  // Queries, outside the operation count like KindOf.
  int CanWriteIn(const std::string& dir) override;
  int CanRemove(const std::string& path) override;
  // One operation of kind kSync (on the first file's directory) for the
  // whole batch: each file's data and its directory's entries.
  int SyncFiles(const std::vector<std::string>& paths) override;
  // The board lock as another run would hold it: the first
  // `lock_busy_tries` tries find it taken. Every try is counted.
  int TryLock(LockKind kind, bool* held) override;
  void Unlock() override { lock_ = std::nullopt; }
  int lock_busy_tries = 0;
  int lock_tries = 0;
  // The process a busy try reports as the holder.
  long lock_holder = 0;
  long LockHolder() const override { return lock_holder; }
  // The process that holds the lock now, as a look without taking it
  // finds it: another run at work.
  long lock_held_by = 0;
  long LockHeldBy() override { return lock_held_by; }
  // Called for each try that finds the lock taken, before it returns.
  std::function<void()> on_busy_lock;
  std::optional<LockKind> lock() const { return lock_; }
  // The processes that have each file open, as a node of the board holds
  // the user file; by path, as the program names the file. Outside the
  // operation count.
  std::map<std::string, std::vector<FileHolder>> holders;
  // Called after each look at a file's holders, with the path: a test
  // lets a holder go here.
  std::function<void(const std::string& path)> on_holders;
  int holder_looks = 0;
  int FindHolders(const std::string& path, std::vector<FileHolder>* out) override;
  // Whether KeepOthersOut succeeds on the files, and every file it was
  // asked for, in order.
  bool can_keep_out = true;
  std::vector<std::string> kept_out;
  bool Exists(const std::string& path) const;
  bool Exists(const std::string& path) override {
    return static_cast<const MemFileSystem*>(this)->Exists(path);
  }

  struct Node {
    Bytes data;
    Bytes synced;
    bool read_only = false;
    File::Permissions permissions{0644, 1000, 1000};
    std::uint64_t changes = 0;  // writes and other changes, for its stamp
  };
  // The names of the node at `path`.
  int NamesOf(const std::string& path) const;
  int Hook(FsOp op, const std::string& path);
  void Handed(std::size_t bytes) { bytes_read_ += bytes; }
  std::uint64_t UsedBytes() const;
  std::optional<std::uint64_t> capacity() const { return capacity_; }

 private:
  int MissingError(const std::string& path) const;
  void KeepEntries(const std::string& dir);

  std::map<std::string, std::shared_ptr<Node>> entries_;
  std::map<std::string, std::shared_ptr<Node>> synced_entries_;
  std::set<std::string> dirs_;
  std::set<std::string> unwritable_dirs_;
  std::string reason_;
  std::uint64_t ops_ = 0;
  std::uint64_t bytes_read_ = 0;
  std::optional<std::uint64_t> capacity_;
  std::optional<LockKind> lock_;
};

// Record files built in code.
Bytes Concat(const std::vector<Bytes>& parts);

}  // namespace tw
