// The program's file handles: record handles over files of fixed-size
// records and text handles over DOS text files. Every operation is followed
// by the I/O test: a failure is the runtime error stop at the caller's
// place. The replace cycle built on them is in data/replace.h.
#pragma once

#include <cstdint>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "data/file_system.h"
#include "data/records.h"
#include "data/runtime_error.h"

namespace tw {

using Loc = std::source_location;

// A bound DOS name as a path of the host: every "\" a directory
// separator. The name is never cut: a cut path could name another file.
std::string HostName(std::string_view dos_name);

// Records written through a handle are gathered and go to the file in large
// writes: when the buffer is full, and before the handle closes, syncs,
// measures its file or takes another name. Nothing is kept between two
// operations: closing writes everything out. A handle that still holds
// records when the program ends (a runtime error stop in the middle of a
// rewrite) has them written out by the stop, so the file holds every record
// written before it, as with one write per record.
class RecordHandle {
 public:
  RecordHandle(FileSystem* fs, std::size_t record_size) : fs_(fs), record_size_(record_size) {}
  ~RecordHandle();
  RecordHandle(const RecordHandle&) = delete;
  RecordHandle& operator=(const RecordHandle&) = delete;

  // Takes the name; the handle is closed (a handle is closed before binding).
  void Bind(std::string_view name, Loc loc = Loc::current());
  const std::string& name() const { return name_; }
  bool is_open() const { return file_ != nullptr; }
  std::size_t record_size() const { return record_size_; }

  // `step` (0-15) tells apart the tests of one caller's line.
  // Open for reading (and writing, as DOS did) at record 0.
  void Reset(Loc loc = Loc::current(), int step = 0);
  // Create afresh (see FileSystem::Create), at record 0.
  void Rewrite(Loc loc = Loc::current(), int step = 0);
  // Create under exactly the bound name, which must not exist: the live
  // file of a replace cycle, whose spelling was found before its rename.
  void Recreate(Loc loc = Loc::current(), int step = 0);
  void Read(std::uint8_t* record, Loc loc = Loc::current(), int step = 0);
  void Read(USERS& u, Loc loc = Loc::current(), int step = 0);
  void Read(REGISTRATION& r, Loc loc = Loc::current(), int step = 0);
  void Write(const std::uint8_t* record, Loc loc = Loc::current(), int step = 0);
  void Write(const USERS& u, Loc loc = Loc::current(), int step = 0);
  void Write(const REGISTRATION& r, Loc loc = Loc::current(), int step = 0);
  bool Eof(Loc loc = Loc::current(), int step = 0);
  // Whole records in the file.
  std::uint32_t Size(Loc loc = Loc::current());
  // The file's length in bytes.
  std::uint64_t Bytes(Loc loc = Loc::current());
  void Close(Loc loc = Loc::current(), int step = 0);
  // Gives the open file the permission bits and owner of the file open in
  // `from`, both read and set through the open files: the live file of a
  // replace cycle takes them from its backup.
  void TakePermissions(RecordHandle& from, Loc loc = Loc::current(), int step = 0);
  // Renames the bound file; on success the handle is bound to new_name.
  void Rename(std::string_view new_name, Loc loc = Loc::current(), int step = 0);
  void Erase(Loc loc = Loc::current(), int step = 0);
  // Renames the bound file over `new_name` (its spelling on disk), which
  // it replaces in one step; then makes the change durable.
  void RenameOver(std::string_view new_name, Loc loc = Loc::current(), int step = 0);
  // Close for a file just written: data and directory entry forced to disk
  // first, so the file survives a crash before anything depends on it.
  // Its tests take steps `step` to `step` + 2.
  void Commit(Loc loc = Loc::current(), int step = 0);
  // Commit for a file about to be renamed: its data forced to disk, its
  // entry left to the rename's own (RenameOver). Steps `step` and + 1.
  void CommitData(Loc loc = Loc::current(), int step = 0);

  // The open file's stamp (see File::GetStamp).
  File::Stamp Stamp(Loc loc = Loc::current(), int step = 0);
  // Back to record 0 of the open file, for reading it again.
  void Rewind(Loc loc = Loc::current(), int step = 0);
  // Drops the records written so far, gathered or on the file, for
  // writing it again from record 0.
  void Truncate(Loc loc = Loc::current(), int step = 0);
  // See File::KeepOthersOut; true when nothing is open.
  bool KeepOthersOut(std::string* why);

  // The spelling the bound name has on disk (see ResolveName); a failed
  // lookup is the runtime error stop.
  std::string DiskName(Loc loc = Loc::current(), int step = 0) const;
  FileSystem* fs() const { return fs_; }

  // Writes out what every handle still holds, ignoring failures: the
  // program is ending.
  static void FlushAll();

 private:
  [[noreturn]] void Fail(int code, Loc loc, int step, const std::string& what,
                         bool system = true) const;
  // Fail, with who may write `path` (named `subject`) when the rights
  // refused it.
  [[noreturn]] void FailDenied(int code, Loc loc, int step, const std::string& what,
                               const std::string& subject, const std::string& path) const;
  void CloseIfOpen(Loc loc, int step);
  // Writes out the gathered records; a failure stops at `loc`.
  void Flush(Loc loc, int step = 7);
  int WriteOut();
  // Flushed, then the file dropped without the close test (bind, rename,
  // erase act on closed handles).
  void Drop(Loc loc, int step);

  void Opened();

  FileSystem* fs_;
  std::size_t record_size_;
  std::string name_;
  std::unique_ptr<File> file_;
  std::uint64_t pos_ = 0;  // in records
  // Whole scans read the file in large blocks rather than a system call
  // per record; records are still handed out one at a time, in order.
  std::vector<std::uint8_t> block_;
  std::size_t block_len_ = 0;  // how much of block_ holds bytes read
  std::size_t block_pos_ = 0;
  // The file's length as last seen: at end asks the file system again
  // only when the position reaches it.
  std::uint64_t known_size_ = 0;
  // Records written and not yet on the file.
  std::vector<std::uint8_t> out_;
};

class TextHandle {
 public:
  explicit TextHandle(FileSystem* fs) : fs_(fs) {}

  void Bind(std::string_view name);
  // Binds a host path whose spelling on disk is already known: it is used
  // as it stands, with no look-up in its directory.
  void BindExact(std::string_view path);
  // Binds the name `name` (its spelling known) in the open directory
  // `dir`, which outlives the binding: a Rewrite creates it there.
  void BindIn(Directory& dir, std::string_view name);
  const std::string& name() const { return name_; }
  bool is_open() const { return file_ != nullptr; }

  // Opens for reading only.
  void Reset(Loc loc = Loc::current());
  // Opens for reading only its first `size` bytes, the size it was
  // checked at: a file that holds another number of bytes now, or that
  // ends before them while read, or holds more once they are read,
  // changed under the program, and that is the runtime error stop (100).
  void ResetCounted(std::uint64_t size, Loc loc = Loc::current());
  // The size of the file open for reading.
  std::uint64_t Size(Loc loc = Loc::current());
  // Creates afresh for writing (see FileSystem::Create).
  void Rewrite(Loc loc = Loc::current());
  // Up to the next CR, lone LF, Ctrl-Z or the end, at most 255 characters
  // kept; the rest of the line, its CR and an LF right after the CR are
  // skipped. A lone LF ends a line too: a text edited on Linux reads as
  // the same lines as its DOS form.
  std::string ReadLn(Loc loc = Loc::current());
  // True at the end of the file or before a Ctrl-Z.
  bool Eof(Loc loc = Loc::current());
  // s, then CR LF.
  void WriteLn(std::string_view s, Loc loc = Loc::current());
  void Close(Loc loc = Loc::current());
  // Close for a file just written, its data and directory entry forced to
  // disk first (as RecordHandle::Commit).
  void Commit(Loc loc = Loc::current());

 private:
  static constexpr std::size_t kBufferSize = 128;
  [[noreturn]] void Fail(int code, Loc loc, int step, const std::string& what,
                         bool system = true) const;
  std::string DiskName(Loc loc) const;
  // The next character, or -1 at the end of the file.
  int Peek(Loc loc);
  void Flush(Loc loc);

  FileSystem* fs_;
  std::string name_;
  std::unique_ptr<File> file_;
  bool writing_ = false;
  bool exact_ = false;
  Directory* dir_ = nullptr;
  std::string base_;  // the name in dir_
  // The runtime error stop for a file that changed under a counted read.
  [[noreturn]] void Changed(std::uint64_t now, Loc loc) const;

  std::uint8_t buf_[kBufferSize];
  std::size_t buf_pos_ = 0;
  std::size_t buf_len_ = 0;
  // For a counted read: the bytes to read, and those not read yet.
  bool counted_ = false;
  std::uint64_t count_ = 0, left_ = 0;
};

// The runtime error stop for a failed file operation, with a line for the
// sysop on standard error: "cannot `what`: reason". The reason is the
// system's (`system`) or the error number's meaning.
[[noreturn]] void FileError(FileSystem* fs, int code, Place place, const std::string& what,
                            bool system = true);
// The same, for a write the rights refused: followed by `subject` and
// who may write `path` (FileSystem::WritersOf), when that can be told.
[[noreturn]] void DeniedError(FileSystem* fs, int code, Place place, const std::string& what,
                              const std::string& subject, const std::string& path);
// A sysop's words for an error number: "access denied", "disk full".
const char* ErrorMeaning(int code);
// The system's words for the last failure of `fs` (`system`), or else the
// error number's meaning.
std::string FailureReason(FileSystem* fs, int code, bool system = true);
// The spelling of the host path on disk (see ResolveName); a directory
// listing that fails is the runtime error stop at `place`.
std::string DiskNameOf(FileSystem& fs, const std::string& path, Place place);
// Why a name in the way stops a change: "TWUSERS.JVB exists", and for a
// backup name what it is and where the recovery is told.
std::string LeftoverReason(const std::string& name);
// Where a sysop is sent when a change was interrupted.
inline constexpr const char kRecoveryAdvice[] =
    "run twrgstr --check to see the plan and twrgstr --recover to carry it out (man twrgstr, "
    "RECOVERY)";

// The place of the I/O test at `loc`, step `step` (0-15) of a compound one.
Place PlaceOf(const Loc& loc, int step = 0);

}  // namespace tw
