// The file system behind one small interface, so tests can run every
// command on an in-memory disk that fails any call or loses what was not
// synced. Every result is a DOS error number: 0 for success.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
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
  // Forces the data to the disk.
  virtual int Sync() = 0;
  virtual int Close() = 0;
};

enum class OpenMode { kReadWrite, kReadOnly };

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Opens an existing file at position 0. kReadWrite honours the read-only
  // attribute (no write permission bit) also for a privileged user: 5.
  virtual int Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* out) = 0;
  // Creates the file or truncates an existing one; a read-only file gives 5.
  virtual int Create(const std::string& path, std::unique_ptr<File>* out) = 0;
  // Never replaces: an existing target gives 5.
  virtual int Rename(const std::string& from, const std::string& to) = 0;
  // A read-only file gives 5.
  virtual int Erase(const std::string& path) = 0;
  // Makes the directory's entries (creates, renames, erases) durable.
  virtual int SyncDir(const std::string& dir) = 0;
  // The names in a directory ("" is the current one); false if unreadable.
  virtual bool List(const std::string& dir, std::vector<std::string>* names) = 0;
  virtual bool Exists(const std::string& path) = 0;
  // True when the path names a directory (or a link to one). The default
  // asks for its listing.
  virtual bool IsDirectory(const std::string& path);
  // Makes the files' data and directory entries durable together, at about
  // the cost of one sync: the notices of a run. The default syncs each
  // file, then each of their directories once.
  virtual int SyncFiles(const std::vector<std::string>& paths);
  // Gives `to` the permission bits (and, where allowed, the owner) of
  // `from`, so a re-created user file stays usable by the host. Best effort.
  virtual void CopyPermissions(const std::string& from, const std::string& to) {
    (void)from;
    (void)to;
  }
};

// The real file system of the host.
FileSystem* PosixFileSystem();

// The directory part of a path ("" for a bare name) and the last component.
std::string DirName(const std::string& path);
std::string BaseName(const std::string& path);

// DOS names are looked up ignoring case, as the board's other programs may
// have written `twusers.dat`: an entry of the exact spelling wins, then one
// that matches ignoring ASCII case; otherwise the path is returned as given.
std::string ResolveName(FileSystem& fs, const std::string& path);
// ResolveName for every component of a path in turn, so `Notices/Old`
// finds `notices/old`. Empty components, "." and ".." are kept as given.
std::string ResolvePath(FileSystem& fs, const std::string& path);

}  // namespace tw
