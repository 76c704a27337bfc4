// The file system behind one small interface, so tests can run every
// command on an in-memory disk that fails any call or loses what was not
// synced. Every result is a DOS error number: 0 for success.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tw {

class File {
 public:
  virtual ~File() = default;
  // Reads up to n bytes at the current position; *got < n only at the end.
  virtual int Read(std::uint8_t* buf, std::size_t n, std::size_t* got) = 0;
  // Writes all n bytes at the current position or fails; a short write is
  // an error.
  virtual int Write(const std::uint8_t* buf, std::size_t n) = 0;
  virtual int Size(std::uint64_t* size) = 0;
  // Moves the position to the end, for appending. By default by reading
  // up to it.
  virtual int SeekEnd() {
    std::uint8_t buf[4096];
    std::size_t got = sizeof buf;
    while (got == sizeof buf) {
      if (int rc = Read(buf, sizeof buf, &got)) return rc;
    }
    return 0;
  }
  // Moves the position to byte `pos` from the start, for reading a file
  // from its end; at or past the end a read gets nothing. A file that
  // cannot move back fails with a read fault.
  virtual int Seek(std::uint64_t pos) {
    (void)pos;
    return 161;
  }
  // Forces the data to the disk.
  virtual int Sync() = 0;
  virtual int Close() = 0;
  // The permission bits and owner of the open file, and setting them on
  // it: through the descriptor, never a name that could have been swapped
  // since. The owner is set only for a privileged user (`owner` false
  // otherwise). A file system without either keeps its files as they are.
  struct Permissions {
    std::uint32_t mode = 0;
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
    bool operator==(const Permissions&) const = default;
  };
  virtual int GetPermissions(Permissions* p) {
    *p = {};
    return 0;
  }
  virtual int SetPermissions(const Permissions& p) {
    (void)p;
    return 0;
  }
  // What tells a change of the file by another process: its size and
  // the times of its last write and of its last change of any kind, in
  // nanoseconds. A file that no other process can reach has its size only.
  struct Stamp {
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    std::int64_t changed = 0;
    bool operator==(const Stamp&) const = default;
  };
  virtual int GetStamp(Stamp* stamp) {
    *stamp = {};
    return Size(&stamp->size);
  }
  // Empties the file and moves to its start, for writing it again.
  virtual int Truncate() = 0;
  // Keeps other processes out while the file is being written, until it
  // is closed: where the system has them, a write lease (another
  // process's open of the file waits until it is closed) and a write lock
  // over its whole range (the kind a DOS emulator takes for DOS file and
  // record locks). False, with the system's words in *why, when either
  // could not be taken: the file is then written as it would be without.
  virtual bool KeepOthersOut(std::string* why) {
    (void)why;
    return true;
  }
};

// A process that has a file open: its number and its command name, 0 and
// "" where the system does not tell them.
struct FileHolder {
  long pid = 0;
  std::string command;
  bool operator==(const FileHolder&) const = default;
};

// A file that holds nothing: every read ends at once and every write is
// taken and let go. For views of the board whose run must meet a file
// but not what is in it.
class NullFile final : public File {
 public:
  int Read(std::uint8_t*, std::size_t, std::size_t* got) override {
    *got = 0;
    return 0;
  }
  int Write(const std::uint8_t*, std::size_t) override { return 0; }
  int Size(std::uint64_t* size) override {
    *size = 0;
    return 0;
  }
  int Sync() override { return 0; }
  int Close() override { return 0; }
  int Truncate() override { return 0; }
};

// Names handed out one at a time, for a set too large to hold as strings:
// ForEach gives every name, in the same order each time it is called.
class NameSource {
 public:
  virtual ~NameSource() = default;
  virtual void ForEach(const std::function<void(const std::string&)>& each) const = 0;
};

// A name DOS could spell: at most eight characters, then at most a dot and
// three more. Only such a name can be the same as one, ignoring case.
bool IsDosName(std::string_view name);

// A directory held open: every name made, listed or synced in it is
// relative to what was opened, so nothing renamed or linked later in its
// path changes where the names go.
class Directory {
 public:
  virtual ~Directory() = default;
  // The path it was opened by, for messages.
  virtual const std::string& path() const = 0;
  // As FileSystem::Create, for the bare name `name` in this directory.
  virtual int Create(const std::string& name, std::unique_ptr<File>* out) = 0;
  // The names in it, or the error of the listing.
  virtual int List(std::vector<std::string>* names) = 0;
  // Only its names that are DOS names (IsDosName), for a look-up of one:
  // by default List's, the others dropped.
  virtual int ListDos(std::vector<std::string>* names);
  // Makes the data of the files `names` (made in it) and its entries
  // durable together, at about the cost of one sync.
  virtual int Sync(const std::vector<std::string>& names) = 0;
  // What the directory is, whatever path led to it: two Directory objects
  // with the same identity are one directory (the device and inode where
  // the system has them; by default its path).
  virtual std::string Identity() const { return path(); }
  // As Sync, for the names `names` gives. By default they go to Sync in
  // batches, so they are never all held at once; a directory that syncs
  // without looking at the names does it in one.
  virtual int SyncEach(const NameSource& names);
};

// kAppend writes at the end only, and never to a file with other names
// (a hard link): what is appended must not land in another file.
enum class OpenMode { kReadWrite, kReadOnly, kAppend };

// What a name is, without following a link.
enum class FileKind { kNone, kRegular, kDirectory, kLink, kOther };
// What a name of that kind is, in words: "is a symbolic link".
const char* KindText(FileKind kind);

enum class LockKind { kShared, kExclusive };

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Opens an existing regular file at position 0, never through a symbolic
  // link and never waiting (a FIFO, device, socket, directory or link is
  // 5). kReadWrite honours the read-only attribute (no write permission
  // bit) also for a privileged user: 5; and for a privileged user it
  // refuses a file with other names (see CheckOwnNames): 5. For a
  // privileged user kReadOnly refuses the same, and a file that belongs
  // to neither the superuser nor the board directory's owner: what root
  // reads from the board may end up in a notice the host can read.
  virtual int Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* out) = 0;
  // Creates the file afresh: whatever stands under the name (a file, a
  // hard or symbolic link, a FIFO) is removed first, never its target, and
  // the new file is created exclusively. A directory or a read-only file
  // under the name is 5.
  virtual int Create(const std::string& path, std::unique_ptr<File>* out) = 0;
  // Creates a file that must not exist yet: any existing name is 5.
  virtual int CreateNew(const std::string& path, std::unique_ptr<File>* out) = 0;
  // Never replaces: an existing target gives 5.
  virtual int Rename(const std::string& from, const std::string& to) = 0;
  // Renames `from` over `to`, replacing a file (never a directory or a
  // read-only file: 5) of that name in one step.
  virtual int Replace(const std::string& from, const std::string& to) = 0;
  // A read-only file gives 5.
  virtual int Erase(const std::string& path) = 0;
  // Makes the directory's entries (creates, renames, erases) durable.
  virtual int SyncDir(const std::string& dir) = 0;
  // The names in a directory ("" is the current one), or the error of the
  // listing.
  virtual int List(const std::string& dir, std::vector<std::string>* names) = 0;
  // As Directory::ListDos.
  virtual int ListDos(const std::string& dir, std::vector<std::string>* names);
  virtual bool Exists(const std::string& path) = 0;
  virtual FileKind KindOf(const std::string& path) = 0;
  // Two questions that change nothing, for foreseeing a run: whether this
  // user may make, rename and remove names in the existing directory `dir`
  // ("" is the current one), and whether the file `path` itself lets its
  // name be removed (Create afresh, Replace over it, Erase). Each gives 0,
  // or the error number that operation would give, with LastReason: 5 for
  // a directory this user may not write or a read-only file, 150 on a
  // read-only file system.
  virtual int CanWriteIn(const std::string& dir) = 0;
  virtual int CanRemove(const std::string& path) = 0;
  // Makes the files' data and directory entries durable: each file is
  // synced, then each of their directories once (the run's two lists).
  // A sync of the whole file system would also wait for whatever else
  // the host has written.
  virtual int SyncFiles(const std::vector<std::string>& paths);
  // Opens the existing directory `path` (its spelling on disk; "" is the
  // current one) component by component, each relative to the one before
  // and never through a symbolic link that someone else could have
  // planted: a link is followed only when it belongs to this user or to
  // the superuser, and a privileged user follows none into a directory of
  // an ordinary user other than the board directory's owner. Missing or no
  // directory: 3; a link or directory refused so: 5, with LastReason.
  virtual int OpenDirectory(const std::string& path, std::unique_ptr<Directory>* out) = 0;
  // Whether the record file `path` may be read and rewritten by this user
  // with no second look: 0, or 5 with LastReason when a privileged user
  // meets a file with other names (a hard link), which may be someone
  // else's file linked into the board.
  virtual int CheckOwnNames(const std::string& path) {
    (void)path;
    return 0;
  }
  // Whether this process runs as the owner of the board directory with
  // no rights beyond that owner's: it may write anywhere a file in the
  // board could name anyway. The superuser never is, whoever owns the
  // directory, nor is a mere reader of another's board (see --recover's
  // notice directory).
  virtual bool IsBoardOwner() { return true; }
  // Whether Open would let this user read `path`, as far as its owner and
  // names tell: 0, or 5 with LastReason when a privileged user meets a
  // file with other names or of an owner other than the superuser and the
  // board directory's owner (see Open).
  virtual int CheckReadable(const std::string& path) { return CheckOwnNames(path); }
  // The advisory lock that orders this program's own runs on the board
  // directory. Never waits: *held tells whether it was taken. Unlock
  // gives it back; taking it again changes its kind.
  virtual int TryLock(LockKind kind, bool* held) {
    (void)kind;
    *held = true;
    return 0;
  }
  virtual void Unlock() {}
  // The process that held the lock when TryLock last found it taken, or 0
  // when the system does not tell.
  virtual long LockHolder() const { return 0; }
  // The other processes that have the existing file `path` open, whose
  // writes through what they opened a change of the file would lose: a
  // node of the board keeps the user file open while a caller is online.
  // *holders gets each one found, and one of pid 0 when the system tells
  // that the file is open elsewhere but not by whom. A file system whose
  // changes reach no other process has none, and so has a missing file.
  // 0, or the error of a file that cannot be looked at.
  virtual int FindHolders(const std::string& path, std::vector<FileHolder>* holders) {
    (void)path;
    holders->clear();
    return 0;
  }
  // The process that holds the lock at this moment, looked up without
  // taking it or making its file: 0 when none does, or the system does
  // not tell. What a read-only look at the board asks, to tell a run at
  // work from one that was cut short.
  virtual long LockHeldBy() { return 0; }
  // Who may write the existing file or directory `path` ("" is the
  // current one), for a change refused its write, to follow its name:
  // "belongs to root (group bbs), mode 0644: only root may write it"; ""
  // when that cannot be told.
  virtual std::string WritersOf(const std::string& path) {
    (void)path;
    return "";
  }
  // The system's own words for the last failure, such as "Permission
  // denied" or "is a symbolic link"; "" when there are none.
  virtual std::string LastReason() const { return ""; }

 protected:
  // Each implementation reports the names that its own Create, CreateNew,
  // Rename, Replace and Erase made or removed, once they succeeded, so the
  // board directory's names that KeepBoardNames keeps stay true.
  void NameAdded(const std::string& path);
  void NameRemoved(const std::string& path);

 private:
  friend class KeepBoardNames;
  friend int ResolveName(FileSystem& fs, const std::string& path, std::string* resolved);
  friend int ListBoard(FileSystem& fs, std::vector<std::string>* names);

  struct BoardNames;
  std::shared_ptr<BoardNames> board_names_;
};

// The real file system of the host.
FileSystem* PosixFileSystem();

// The directory part of a path ("" for a bare name) and the last component.
std::string DirName(const std::string& path);
std::string BaseName(const std::string& path);
// The parts of a path between its separators, empty ones and "." left
// out: "./notices/" and "notices" have the same parts.
std::vector<std::string> PathParts(const std::string& path);

// Two names equal but for the case of ASCII letters, as DOS compares them.
bool EqualIgnoringCase(const std::string& a, const std::string& b);

// The names of one directory, listed once, for looking DOS names up in
// it: the exact spelling wins, then the first in byte order that matches
// ignoring ASCII case (the same choice on every run), else the name as
// given.
class DirectoryNames {
 public:
  // With `dos_only`, for a directory where only DOS names are looked up,
  // only the names that can match one are kept (see IsDosName): the host's
  // other files cost nothing however many there are.
  explicit DirectoryNames(const std::vector<std::string>& names = {}, bool dos_only = false);
  std::string Spelling(const std::string& name) const;

 private:
  std::unordered_set<std::string> exact_;
  std::unordered_map<std::string, std::string> folded_;  // lower case to spelling
};

// DOS names are looked up ignoring case, as the board's other programs may
// have written `twusers.dat` or `Notices/5.bbs`: for each component of the
// path an entry of the exact spelling wins, then the first (in byte order)
// that matches ignoring ASCII case; a component that matches nothing is
// kept as given. Returns 0, or the error of a directory listing that
// failed: a lookup never guesses a spelling.
int ResolveName(FileSystem& fs, const std::string& path, std::string* resolved);

// The board directory's names: while KeepBoardNames keeps them, the one
// listing (made now when none was yet) with the program's own creates,
// renames and erases since; otherwise a listing. A view of the board
// lists it through this, so a command on a view lists it once too.
int ListBoard(FileSystem& fs, std::vector<std::string>* names);

// While one lives (a command, or the event run from start to end: the
// board lock keeps one), the board directory ("") is listed at most once
// for ResolveName, at its first name that is not there under its exact
// spelling, and the names found are kept up to date by the program's own
// creates, renames and erases. The rule: a name that exists under the
// spelling asked for is always found (each lookup looks at it first); a
// name kept that has gone meanwhile is dropped when met; a name the host
// adds after this command's one listing, under another spelling than the
// one looked up, is not seen until the next command, as if it had come a
// moment later. So a name missing from the kept names counts as missing
// only after a listing made inside this command, never one from before
// it. Nested ones share the outermost's names; the last one forgets them.
class KeepBoardNames {
 public:
  explicit KeepBoardNames(FileSystem& fs);
  ~KeepBoardNames();
  KeepBoardNames(const KeepBoardNames&) = delete;
  KeepBoardNames& operator=(const KeepBoardNames&) = delete;

 private:
  FileSystem& fs_;
};

}  // namespace tw
