/*
 * Buffers and checks the input and output of fixed-size record files and of CR LF text files, and
 * turns a failure into a runtime error with a code, the caller's place and a reason. A handle is
 * bound to a DOS-style name, opened by Reset, Rewrite or Recreate, read or written through memory,
 * then ended by Close or Commit. The name is normally matched to its spelling on disk just before
 * use. Written records wait in a shared list of pending handles, so that a flush hook can still
 * write them out. The code after a Fail relies on it not returning.
 */
#include "data/record_file.h"

#include <algorithm>
#include <cassert>
#include <vector>

#include "data/board_files.h"

namespace tw {

// Only the separators change, so `DATA\LIST.TXT` becomes `DATA/LIST.TXT`. Upper and lower case
// stay as given; DiskNameOf settles those against the directory.
std::string HostName(std::string_view dos_name) {
  std::string name(dos_name);
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  return name;
}

Place PlaceOf(const Loc& loc, int step) { return Place::Here(loc, step); }

const char* ErrorMeaning(int code) {
  switch (code) {
    case 2:
      return "no such file";
    case 3:
      return "no such directory";
    case 4:
      return "too many open files";
    case 5:
      return "access denied";
    case 100:
      return "the file ends inside a record (its length is not a whole number of records)";
    case 101:
      return "disk full";
    case 103:
      return "file not open";
    case 150:
      return "the disk is write-protected";
    case 160:
      return "write fault";
    case 161:
      return "read fault";
    default:
      return "device error";
  }
}

// The system's words for a permission refused (strerror(EACCES)).
constexpr char kDenied[] = "Permission denied";

// The words come from the file system when `system` is set and it has some, otherwise from the
// table. Callers pass false for a condition they found themselves, such as a handle that is not
// open, because the last system reason would then belong to some other call.
std::string FailureReason(FileSystem* fs, int code, bool system) {
  std::string reason = system && fs ? fs->LastReason() : "";
  return reason.empty() ? ErrorMeaning(code) : reason;
}

void FileError(FileSystem* fs, int code, Place place, const std::string& what, bool system) {
  RuntimeError(code, place, "cannot " + what + ": " + FailureReason(fs, code, system));
}

// A write refused by the rights: the sysop is told who may make it, so
// that the run (or the console) is started as that user.
void DeniedError(FileSystem* fs, int code, Place place, const std::string& what,
                 const std::string& subject, const std::string& path) {
  const std::string reason = FailureReason(fs, code);
  // A null fs cannot get as far as WritersOf: the reason is then the table's "access denied",
  // which differs from kDenied.
  const std::string writers = code == 5 && reason == kDenied ? fs->WritersOf(path) : "";
  // With nobody to name, the plain message is given. FileError ends the function here; the longer
  // message below is for a known answer.
  if (writers.empty()) FileError(fs, code, place, what);
  RuntimeError(code, place, "cannot " + what + ": " + reason + "; " + subject + " " + writers);
}

namespace {

// The directory of `path` as the sysop reads it.
std::string DirectoryOf(const std::string& path) {
  const std::string dir = DirName(path);
  return dir.empty() ? "the board directory" : "the directory " + dir;
}

}  // namespace

// Finds the spelling under which the file stands on disk. A failure is reported as one of listing
// the directory, since the file itself has not been touched yet.
std::string DiskNameOf(FileSystem& fs, const std::string& path, Place place) {
  std::string disk;
  if (int rc = ResolveName(fs, path, &disk))
    FileError(&fs, rc, place, "list the directory of " + path);
  return disk;
}

// ---- record handles ----

void RecordHandle::Fail(int code, Loc loc, int step, const std::string& what, bool system) const {
  FileError(fs_, code, PlaceOf(loc, step), what, system);
}

namespace {
// The handles holding written records, for the end of the program.
std::vector<RecordHandle*>& Pending() {
  static std::vector<RecordHandle*> pending = [] {
    SetFlushHook(&RecordHandle::FlushAll);
    return std::vector<RecordHandle*>{};
  }();
  return pending;
}
void Forget(RecordHandle* h) { std::erase(Pending(), h); }
}  // namespace

// Destroying a handle writes nothing; records still buffered are gone, so a caller that wants them
// closes or commits first. The pointer must leave the list, or FlushAll would follow it to a dead
// object.
RecordHandle::~RecordHandle() {
  if (!out_.empty()) Forget(this);
}

void RecordHandle::FlushAll() {
  // A copy: WriteOut takes each handle off the list.
  std::vector<RecordHandle*> pending = Pending();
  // Results are dropped, so one handle's failed write does not keep the next from being tried.
  for (RecordHandle* h : pending) (void)h->WriteOut();
}

// The handle leaves the list and the buffer is emptied whatever the write returns. A failed block
// is therefore reported once and not written a second time by a later Flush or by FlushAll.
int RecordHandle::WriteOut() {
  if (out_.empty()) return 0;
  Forget(this);
  int rc = file_ ? file_->Write(out_.data(), out_.size()) : 103;
  out_.clear();
  return rc;
}

void RecordHandle::Flush(Loc loc, int step) {
  if (int rc = WriteOut()) Fail(rc, loc, step, "write " + name_);
}

// Lets go of the file without asking for the result of a close. Bind and the rename and erase
// steps use it, as they go on to work by name.
void RecordHandle::Drop(Loc loc, int step) {
  Flush(loc, step);
  file_.reset();
}

void RecordHandle::Bind(std::string_view name, Loc loc) {
  // Must come before name_ changes: a failing write of the old records then reports the old file.
  Drop(loc, 0);
  name_ = HostName(name);
}

std::string RecordHandle::DiskName(Loc loc, int step) const {
  return DiskNameOf(*fs_, name_, PlaceOf(loc, step));
}

void RecordHandle::CloseIfOpen(Loc loc, int step) {
  Flush(loc, step);
  if (file_) {
    int rc = file_->Close();
    // Released before the result is tested, so the handle counts as closed even when the close
    // failed.
    file_.reset();
    if (rc != 0) Fail(rc, loc, step, "close " + name_);
  }
}

// Puts the counters back to an empty state for a file standing at its start. The block keeps its
// memory; with both block positions 0 its old bytes are never served.
void RecordHandle::Opened() {
  pos_ = 0;
  known_size_ = 0;
  block_len_ = 0;
  block_pos_ = 0;
}

void RecordHandle::FailDenied(int code, Loc loc, int step, const std::string& what,
                              const std::string& subject, const std::string& path) const {
  DeniedError(fs_, code, PlaceOf(loc, step), what, subject, path);
}

void RecordHandle::Reset(Loc loc, int step) {
  PollStop();
  CloseIfOpen(loc, step);
  std::string disk = DiskName(loc, step);
  // Reset opens for reading and writing, as the record files are kept.
  if (int rc = fs_->Open(disk, OpenMode::kReadWrite, &file_)) {
    // The open asks for write access too, so a file that may only be read fails with 5 here; the
    // added words tell the user why reading was not enough.
    FailDenied(rc, loc, step, "open " + disk + (rc == 5 ? " for writing" : ""), disk, disk);
  }
  Opened();
}

void RecordHandle::Rewrite(Loc loc, int step) {
  PollStop();
  CloseIfOpen(loc, step);
  std::string disk = DiskName(loc, step);
  if (int rc = fs_->Create(disk, &file_)) {
    // The message names who may write the directory, not the file, as the right to create an entry
    // belongs to the directory.
    FailDenied(rc, loc, step, "create " + disk, DirectoryOf(disk), DirName(disk));
  }
  Opened();
}

void RecordHandle::Recreate(Loc loc, int step) {
  PollStop();
  CloseIfOpen(loc, step);
  // Takes name_ as bound, with no lookup of the spelling on disk. CreateNew refuses a file that is
  // already there, and the test below only picks the wording of the error.
  if (int rc = fs_->CreateNew(name_, &file_)) {
    if (fs_->Exists(name_)) {
      Fail(rc, loc, step, "create " + name_ + " afresh", false);
    }
    Fail(rc, loc, step, "create " + name_);
  }
  Opened();
}

File::Stamp RecordHandle::Stamp(Loc loc, int step) {
  if (!file_) Fail(103, loc, step, "look at " + name_, false);
  // Buffered records go out first, so that the stamp describes the file with them in it.
  Flush(loc, step);
  File::Stamp stamp;
  if (int rc = file_->GetStamp(&stamp)) Fail(rc, loc, step, "look at " + name_);
  return stamp;
}

// Flushes, goes back to the first record and forgets the read block, so the next Read fetches from
// the file again. This is also how a handle that has written can go on to read, and the other way
// round.
void RecordHandle::Rewind(Loc loc, int step) {
  if (!file_) Fail(103, loc, step, "read " + name_, false);
  Flush(loc, step);
  if (int rc = file_->Seek(0)) Fail(rc, loc, step, "read " + name_);
  Opened();
}

void RecordHandle::Truncate(Loc loc, int step) {
  if (!file_) Fail(103, loc, step, "write " + name_, false);
  // The waiting records are discarded, not flushed: they belong to the content being removed.
  if (!out_.empty()) Forget(this);
  out_.clear();
  if (int rc = file_->Truncate()) Fail(rc, loc, step, "empty " + name_);
  Opened();
}

// With no file open there is nothing to hold, which counts as success and leaves `why` untouched.
bool RecordHandle::KeepOthersOut(std::string* why) {
  return file_ == nullptr || file_->KeepOthersOut(why);
}

void RecordHandle::Read(std::uint8_t* record, Loc loc, int step) {
  PollStop();
  constexpr std::size_t kBlockBytes = 64 * 1024;
  if (!file_) Fail(103, loc, step, "read " + name_, false);
  // Fewer bytes than one record are left in the block, so it is refilled. With records of 100
  // bytes a refill aims at 65536 / 100 = 655 records, or 65500 bytes, which keeps blocks on record
  // boundaries.
  if (block_len_ - block_pos_ < record_size_) {
    // Keep the unread tail and fill up behind it. The buffer keeps its
    // size from block to block: growing it anew would zero it each time.
    std::copy(block_.begin() + static_cast<std::ptrdiff_t>(block_pos_),
              block_.begin() + static_cast<std::ptrdiff_t>(block_len_), block_.begin());
    const std::size_t have = block_len_ - block_pos_;
    block_pos_ = 0;
    // At least one record is asked for, so a record larger than 64 KiB still fits.
    const std::size_t want = std::max(kBlockBytes / record_size_, std::size_t{1}) * record_size_;
    const std::size_t room = std::max(want, have + record_size_);
    if (block_.size() < room) block_.resize(room);
    std::size_t got = 0;
    int rc = file_->Read(block_.data() + have, room - have, &got);
    block_len_ = have + got;
    if (rc != 0) Fail(rc, loc, step, "read " + name_);
    // Reading at the end of the file and reading a cut-off last record both stop here with 100.
    // Callers test Eof first to tell the normal end apart.
    if (block_len_ < record_size_) Fail(100, loc, step, "read " + name_, false);
  }
  std::copy_n(block_.begin() + static_cast<std::ptrdiff_t>(block_pos_), record_size_, record);
  block_pos_ += record_size_;
  ++pos_;
}

void RecordHandle::Write(const std::uint8_t* record, Loc loc, int step) {
  PollStop();
  constexpr std::size_t kWriteBytes = 64 * 1024;
  if (!file_) Fail(103, loc, step, "write " + name_, false);
  // A handle is either read through or written; never both while open.
  assert(block_len_ == block_pos_);
  // Has to precede the insert, since an empty out_ is the sign that the handle is not yet listed.
  if (out_.empty()) Pending().push_back(this);
  out_.insert(out_.end(), record, record + record_size_);
  // With records of 100 bytes the 656th write brings the buffer to 65600 bytes and sends it out. A
  // full disk may thus show only at a later record, or at the flush of a close or commit.
  if (out_.size() >= kWriteBytes) Flush(loc, step);
  ++pos_;
  known_size_ = std::max(known_size_, pos_ * record_size_);
}

void RecordHandle::Read(USERS& u, Loc loc, int step) {
  std::uint8_t buf[kUserRecordSize];
  Read(buf, loc, step);
  Decode(buf, &u);
}

void RecordHandle::Read(REGISTRATION& r, Loc loc, int step) {
  std::uint8_t buf[kRegisterRecordSize];
  Read(buf, loc, step);
  Decode(buf, &r);
}

void RecordHandle::Write(const USERS& u, Loc loc, int step) {
  std::uint8_t buf[kUserRecordSize];
  Encode(u, buf);
  Write(buf, loc, step);
}

void RecordHandle::Write(const REGISTRATION& r, Loc loc, int step) {
  std::uint8_t buf[kRegisterRecordSize];
  Encode(r, buf);
  Write(buf, loc, step);
}

bool RecordHandle::Eof(Loc loc, int step) {
  if (!file_) Fail(103, loc, step, "read " + name_, false);
  // The size is asked for again only once the known size is used up, which spares a call per
  // record and notices a file that has grown. A 250-byte file of 100-byte records is not at its
  // end after two records, as 200 < 250; the next Read then fails with 100 instead of the tail
  // being passed over.
  if (pos_ * record_size_ < known_size_) return false;
  if (int rc = file_->Size(&known_size_)) Fail(rc, loc, step, "read the size of " + name_);
  return pos_ * record_size_ >= known_size_;
}

// Whole records only: 250 bytes at 100 a record give 2.
std::uint32_t RecordHandle::Size(Loc loc) {
  return static_cast<std::uint32_t>(Bytes(loc) / record_size_);
}

std::uint64_t RecordHandle::Bytes(Loc loc) {
  if (!file_) Fail(103, loc, 0, "read " + name_, false);
  Flush(loc, 0);
  std::uint64_t bytes = 0;
  if (int rc = file_->Size(&bytes)) Fail(rc, loc, 0, "read the size of " + name_);
  return bytes;
}

void RecordHandle::Close(Loc loc, int step) {
  PollStop();
  if (!file_) Fail(103, loc, step, "close " + name_, false);
  CloseIfOpen(loc, step);
}

// Uses three step numbers: `step` for the flush and sync, the next for the close, and the one
// after for the directory entry. The data is forced out before the entry that leads to it.
void RecordHandle::Commit(Loc loc, int step) {
  CommitData(loc, step);
  std::string dir = DirName(name_);
  if (int rc = fs_->SyncDir(dir)) {
    Fail(rc, loc, step + 2, "force the directory entry of " + name_ + " to disk");
  }
}

void RecordHandle::CommitData(Loc loc, int step) {
  PollStop();
  if (!file_) Fail(103, loc, step, "close " + name_, false);
  // The order is fixed: Sync covers only what has reached the file, and needs it still open.
  Flush(loc, step);
  if (int rc = file_->Sync()) Fail(rc, loc, step, "force " + name_ + " to disk");
  CloseIfOpen(loc, step + 1);
}

namespace {

// A work file under a backup name is what an interrupted change leaves.
bool IsBackupName(const std::string& name) {
  const std::string base = BaseName(name);
  const BoardFileInfo* f = FindBoardFile(base);
  // Wrapping kStartCopy in a std::string makes this a comparison of text.
  return f && f->kind == BoardFileKind::kWork && f->live && f->live != std::string(kStartCopy);
}

}  // namespace

std::string LeftoverReason(const std::string& name) {
  std::string reason = name + " exists";
  if (IsBackupName(name)) {
    reason += std::string("; it is a backup left by an interrupted change: ") + kRecoveryAdvice;
  }
  return reason;
}

// Works on the open files, not on their names, so both handles must be open: call it before a
// Close or Commit of either.
void RecordHandle::TakePermissions(RecordHandle& from, Loc loc, int step) {
  const std::string what = "give " + name_ + " the mode and owner of " + from.name_;
  if (!file_ || !from.file_) Fail(103, loc, step, what, false);
  File::Permissions p;
  if (int rc = from.file_->GetPermissions(&p)) Fail(rc, loc, step, what);
  if (int rc = file_->SetPermissions(p)) Fail(rc, loc, step, what);
}

void RecordHandle::Rename(std::string_view new_name, Loc loc, int step) {
  PollStop();
  Drop(loc, step);
  std::string from = DiskName(loc, step);
  // The target is looked up ignoring case too: `twusers.jvb` is the same
  // DOS file as TWUSERS.JVB and must stop the rename just as well.
  const std::string target = DiskNameOf(*fs_, HostName(new_name), PlaceOf(loc, step));
  if (int rc = fs_->Rename(from, target)) {
    std::string what = "rename " + from + " to " + target;
    // Code 5 alone does not say whether rights or an existing target stopped the rename; only the
    // second gets the leftover wording.
    if (rc == 5 && fs_->Exists(target)) {
      RuntimeError(rc, PlaceOf(loc, step), "cannot " + what + ": " + LeftoverReason(target));
    }
    Fail(rc, loc, step, what);
  }
  // Set only after success, so a failed rename leaves the handle bound to the old name.
  name_ = target;
}

// Unlike Rename, this replaces an existing target, and then forces the directory entry to disk
// under the next step number. The handle already carries the new name if that last part fails.
void RecordHandle::RenameOver(std::string_view new_name, Loc loc, int step) {
  PollStop();
  Drop(loc, step);
  std::string from = DiskName(loc, step);
  const std::string target = DiskNameOf(*fs_, HostName(new_name), PlaceOf(loc, step));
  if (int rc = fs_->Replace(from, target)) Fail(rc, loc, step, "rename " + from + " to " + target);
  name_ = target;
  if (int rc = fs_->SyncDir(DirName(target))) {
    Fail(rc, loc, step + 1, "force the directory entry of " + target + " to disk");
  }
}

void RecordHandle::Erase(Loc loc, int step) {
  PollStop();
  Drop(loc, step);
  std::string disk = DiskName(loc, step);
  if (int rc = fs_->Erase(disk)) Fail(rc, loc, step, "erase " + disk);
}

// ---- text handles ----

void TextHandle::Fail(int code, Loc loc, int step, const std::string& what, bool system) const {
  FileError(fs_, code, PlaceOf(loc, step), what, system);
}

std::string TextHandle::DiskName(Loc loc) const {
  // An exact name skips the lookup, so a file differing only in case is not taken for it.
  return exact_ ? name_ : DiskNameOf(*fs_, name_, PlaceOf(loc, 6));
}

void TextHandle::Bind(std::string_view name) {
  file_.reset();
  name_ = HostName(name);
  exact_ = false;
  dir_ = nullptr;
}

void TextHandle::BindExact(std::string_view path) {
  file_.reset();
  name_ = path;
  exact_ = true;
  dir_ = nullptr;
}

void TextHandle::BindIn(Directory& dir, std::string_view name) {
  BindExact(dir.path().empty() ? std::string(name) : dir.path() + "/" + std::string(name));
  // After BindExact, which clears dir_. The directory is kept by address and must outlive a
  // Rewrite through this handle.
  dir_ = &dir;
  base_ = name;
}

void TextHandle::Reset(Loc loc) {
  PollStop();
  file_.reset();
  std::string disk = DiskName(loc);
  if (int rc = fs_->Open(disk, OpenMode::kReadOnly, &file_)) Fail(rc, loc, 0, "open " + disk);
  writing_ = false;
  counted_ = false;
  buf_pos_ = buf_len_ = 0;
}

void TextHandle::ResetCounted(std::uint64_t size, Loc loc) {
  Reset(loc);
  // Set before the comparison, because Changed prints count_ as the size when checked.
  count_ = left_ = size;
  if (const std::uint64_t now = Size(loc); now != size) Changed(now, loc);
  counted_ = true;
}

std::uint64_t TextHandle::Size(Loc loc) {
  if (!file_ || writing_) Fail(103, loc, 3, "read " + name_, false);
  std::uint64_t size = 0;
  if (int rc = file_->Size(&size)) Fail(rc, loc, 3, "read the size of " + name_);
  return size;
}

void TextHandle::Changed(std::uint64_t now, Loc loc) const {
  RuntimeError(100, PlaceOf(loc, 4),
               "cannot read " + name_ + ": it changed while the run read it (" +
                   std::to_string(count_ ? count_ : now) + " bytes when checked, " +
                   std::to_string(now) + " now)");
}

void TextHandle::Rewrite(Loc loc) {
  PollStop();
  file_.reset();
  std::string disk = DiskName(loc);
  // A handle bound by BindIn creates by base name through its Directory; the full path then serves
  // only for messages and the later sync.
  int rc = dir_ ? dir_->Create(base_, &file_) : fs_->Create(disk, &file_);
  if (rc != 0)
    DeniedError(fs_, rc, PlaceOf(loc), "create " + disk, DirectoryOf(disk), DirName(disk));
  // The name as created: the later tests report it, and the sync of its
  // directory entry needs no second lookup.
  name_ = disk;
  writing_ = true;
  buf_pos_ = buf_len_ = 0;
}

// Returns the next byte without consuming it, or -1 at the end; callers advance buf_pos_
// themselves. In counted mode it never asks for more than left_, the part of the agreed size still
// unread.
int TextHandle::Peek(Loc loc) {
  PollStop();
  if (!file_ || writing_) Fail(103, loc, 1, "read " + name_, false);
  if (buf_pos_ == buf_len_) {
    buf_pos_ = 0;
    std::size_t want = kBufferSize;
    if (counted_) {
      want = static_cast<std::size_t>(std::min<std::uint64_t>(want, left_));
      // Read to its count: one byte more there would be a file grown.
      if (want == 0) {
        if (const std::uint64_t now = Size(loc); now != count_) Changed(now, loc);
        buf_len_ = 0;
        return -1;
      }
    }
    if (int rc = file_->Read(buf_, want, &buf_len_)) Fail(rc, loc, 1, "read " + name_);
    // A short read means the file shrank. With 1000 bytes agreed, 400 left and only 100 delivered,
    // the size reported is 1000 - 400 + 100 = 700.
    if (counted_ && buf_len_ < want) Changed(count_ - left_ + buf_len_, loc);
    left_ -= counted_ ? buf_len_ : 0;
    if (buf_len_ == 0) return -1;
  }
  return buf_[buf_pos_];
}

// Ends a line at CR, LF or CR LF. Bytes past the 255th are consumed but dropped, so a 300-byte
// line does not spill into the next. Ctrl-Z is left unread, so later calls keep returning an empty
// string and Eof stays true.
std::string TextHandle::ReadLn(Loc loc) {
  constexpr int kCR = 13, kLF = 10, kCtrlZ = 26;
  constexpr std::size_t kLine = 255;
  std::string s;
  int c;
  while ((c = Peek(loc)) != -1 && c != kCR && c != kLF && c != kCtrlZ) {
    if (s.size() < kLine) s.push_back(static_cast<char>(c));
    ++buf_pos_;
  }
  if (c == kCR) {
    ++buf_pos_;
    // Peek refills the buffer if needed, so a CR and LF split between two blocks still make one
    // line end.
    if (Peek(loc) == kLF) ++buf_pos_;
  } else if (c == kLF) {
    ++buf_pos_;
  }
  return s;
}

bool TextHandle::Eof(Loc loc) {
  int c = Peek(loc);
  return c == -1 || c == 26;
}

void TextHandle::Flush(Loc loc) {
  if (buf_len_ == 0) return;
  int rc = file_->Write(buf_, buf_len_);
  // Emptied before the result is tested, so a failed block is not written again.
  buf_len_ = 0;
  if (rc != 0) Fail(rc, loc, 2, "write " + name_);
}

void TextHandle::WriteLn(std::string_view s, Loc loc) {
  PollStop();
  if (!file_ || !writing_) Fail(103, loc, 0, "write " + name_, false);
  auto put = [&](std::uint8_t c) {
    if (buf_len_ == kBufferSize) Flush(loc);
    buf_[buf_len_++] = c;
  };
  for (char c : s) put(static_cast<std::uint8_t>(c));
  put(13);
  put(10);
}

void TextHandle::Close(Loc loc) {
  PollStop();
  if (!file_) Fail(103, loc, 0, "close " + name_, false);
  // Only when writing: for a reader, buf_len_ counts bytes that came from the file.
  if (writing_) Flush(loc);
  int rc = file_->Close();
  file_.reset();
  if (rc != 0) Fail(rc, loc, 3, "close " + name_);
}

void TextHandle::Commit(Loc loc) {
  PollStop();
  if (!file_ || !writing_) Fail(103, loc, 0, "close " + name_, false);
  Flush(loc);
  if (int rc = file_->Sync()) Fail(rc, loc, 4, "force " + name_ + " to disk");
  // Close comes after Sync, which needs the open file; the directory entry follows, under the name
  // that Rewrite stored.
  Close(loc);
  if (int rc = fs_->SyncDir(DirName(name_))) {
    Fail(rc, loc, 5, "force the directory entry of " + name_ + " to disk");
  }
}

}  // namespace tw
