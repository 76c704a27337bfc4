#include "data/record_file.h"

#include <algorithm>
#include <cassert>
#include <vector>

namespace tw {

std::string HostName(std::string_view dos_name) {
  std::string name(dos_name);
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  return name;
}

Place PlaceOf(const Loc& loc, int step) { return Place::Here(loc, step); }

// ---- record handles ----

void RecordHandle::Fail(int code, Loc loc, int step) { RuntimeError(code, PlaceOf(loc, step)); }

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

RecordHandle::~RecordHandle() {
  if (!out_.empty()) Forget(this);
}

void RecordHandle::FlushAll() {
  // A copy: WriteOut takes each handle off the list.
  std::vector<RecordHandle*> pending = Pending();
  for (RecordHandle* h : pending) (void)h->WriteOut();
}

int RecordHandle::WriteOut() {
  if (out_.empty()) return 0;
  Forget(this);
  int rc = file_ ? file_->Write(out_.data(), out_.size()) : 103;
  out_.clear();
  return rc;
}

void RecordHandle::Flush(Loc loc, int step) {
  if (int rc = WriteOut()) Fail(rc, loc, step);
}

void RecordHandle::Drop(Loc loc) {
  Flush(loc);
  file_.reset();
}

void RecordHandle::Bind(std::string_view name, Loc loc) {
  Drop(loc);
  name_ = HostName(name);
}

std::string RecordHandle::DiskName() const { return ResolveName(*fs_, name_); }

void RecordHandle::CloseIfOpen(Loc loc) {
  Flush(loc);
  if (file_) {
    int rc = file_->Close();
    file_.reset();
    if (rc != 0) Fail(rc, loc, 1);
  }
}

void RecordHandle::Opened() {
  pos_ = 0;
  known_size_ = 0;
  block_.clear();
  block_pos_ = 0;
}

void RecordHandle::Reset(Loc loc) {
  CloseIfOpen(loc);
  if (int rc = fs_->Open(DiskName(), OpenMode::kReadWrite, &file_)) Fail(rc, loc);
  Opened();
}

void RecordHandle::Rewrite(Loc loc) {
  CloseIfOpen(loc);
  if (int rc = fs_->Create(DiskName(), &file_)) Fail(rc, loc);
  Opened();
}

void RecordHandle::Read(std::uint8_t* record, Loc loc) {
  constexpr std::size_t kBlockBytes = 64 * 1024;
  if (!file_) Fail(103, loc);
  if (block_.size() - block_pos_ < record_size_) {
    // Keep the unread tail and fill up behind it.
    block_.erase(block_.begin(), block_.begin() + static_cast<std::ptrdiff_t>(block_pos_));
    block_pos_ = 0;
    std::size_t have = block_.size();
    std::size_t want = std::max(kBlockBytes / record_size_, std::size_t{1}) * record_size_;
    block_.resize(std::max(want, have + record_size_));
    std::size_t got = 0;
    int rc = file_->Read(block_.data() + have, block_.size() - have, &got);
    block_.resize(have + got);
    if (rc != 0) Fail(rc, loc);
    if (block_.size() < record_size_) Fail(100, loc);
  }
  std::copy_n(block_.begin() + static_cast<std::ptrdiff_t>(block_pos_), record_size_, record);
  block_pos_ += record_size_;
  ++pos_;
}

void RecordHandle::Write(const std::uint8_t* record, Loc loc) {
  constexpr std::size_t kWriteBytes = 64 * 1024;
  if (!file_) Fail(103, loc);
  // A handle is either read through or written; never both while open.
  assert(block_.size() == block_pos_);
  if (out_.empty()) Pending().push_back(this);
  out_.insert(out_.end(), record, record + record_size_);
  if (out_.size() >= kWriteBytes) Flush(loc);
  ++pos_;
  known_size_ = std::max(known_size_, pos_ * record_size_);
}

void RecordHandle::Read(USERS& u, Loc loc) {
  std::uint8_t buf[kUserRecordSize];
  Read(buf, loc);
  Decode(buf, &u);
}

void RecordHandle::Read(REGISTRATION& r, Loc loc) {
  std::uint8_t buf[kRegisterRecordSize];
  Read(buf, loc);
  Decode(buf, &r);
}

void RecordHandle::Write(const USERS& u, Loc loc) {
  std::uint8_t buf[kUserRecordSize];
  Encode(u, buf);
  Write(buf, loc);
}

void RecordHandle::Write(const REGISTRATION& r, Loc loc) {
  std::uint8_t buf[kRegisterRecordSize];
  Encode(r, buf);
  Write(buf, loc);
}

bool RecordHandle::Eof(Loc loc) {
  if (!file_) Fail(103, loc);
  if (pos_ * record_size_ < known_size_) return false;
  if (int rc = file_->Size(&known_size_)) Fail(rc, loc);
  return pos_ * record_size_ >= known_size_;
}

std::uint32_t RecordHandle::Size(Loc loc) {
  if (!file_) Fail(103, loc);
  Flush(loc);
  std::uint64_t bytes = 0;
  if (int rc = file_->Size(&bytes)) Fail(rc, loc);
  return static_cast<std::uint32_t>(bytes / record_size_);
}

void RecordHandle::Close(Loc loc) {
  if (!file_) Fail(103, loc);
  CloseIfOpen(loc);
}

void RecordHandle::Commit(Loc loc) {
  if (!file_) Fail(103, loc);
  Flush(loc);
  if (int rc = file_->Sync()) Fail(rc, loc, 2);
  CloseIfOpen(loc);
  if (int rc = fs_->SyncDir(DirName(DiskName()))) Fail(rc, loc, 3);
}

void RecordHandle::Rename(std::string_view new_name, Loc loc) {
  Drop(loc);
  std::string target = HostName(new_name);
  // The target is looked up ignoring case too: `twusers.jvb` is the same
  // DOS file as TWUSERS.JVB and must stop the rename just as well.
  if (int rc = fs_->Rename(DiskName(), ResolveName(*fs_, target))) Fail(rc, loc);
  name_ = target;
}

void RecordHandle::Erase(Loc loc) {
  Drop(loc);
  if (int rc = fs_->Erase(DiskName())) Fail(rc, loc);
}

// ---- text handles ----

void TextHandle::Bind(std::string_view name) {
  file_.reset();
  name_ = HostName(name);
  exact_ = false;
}

void TextHandle::BindExact(std::string_view path) {
  file_.reset();
  name_ = path;
  exact_ = true;
}

std::string TextHandle::DiskName() const { return exact_ ? name_ : ResolveName(*fs_, name_); }

void TextHandle::Reset(Loc loc) {
  file_.reset();
  if (int rc = fs_->Open(DiskName(), OpenMode::kReadOnly, &file_)) {
    RuntimeError(rc, PlaceOf(loc));
  }
  writing_ = false;
  buf_pos_ = buf_len_ = 0;
}

void TextHandle::Rewrite(Loc loc) {
  file_.reset();
  if (int rc = fs_->Create(DiskName(), &file_)) RuntimeError(rc, PlaceOf(loc));
  writing_ = true;
  buf_pos_ = buf_len_ = 0;
}

int TextHandle::Peek(Loc loc) {
  if (!file_ || writing_) RuntimeError(103, PlaceOf(loc, 1));
  if (buf_pos_ == buf_len_) {
    buf_pos_ = 0;
    if (int rc = file_->Read(buf_, kBufferSize, &buf_len_)) RuntimeError(rc, PlaceOf(loc, 1));
    if (buf_len_ == 0) return -1;
  }
  return buf_[buf_pos_];
}

std::string TextHandle::ReadLn(Loc loc) {
  constexpr int kCR = 13, kLF = 10, kCtrlZ = 26;
  constexpr std::size_t kLine = 255;
  std::string s;
  int c;
  while ((c = Peek(loc)) != -1 && c != kCR && c != kCtrlZ) {
    if (s.size() < kLine) s.push_back(static_cast<char>(c));
    ++buf_pos_;
  }
  if (c == kCR) {
    ++buf_pos_;
    if (Peek(loc) == kLF) ++buf_pos_;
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
  buf_len_ = 0;
  if (rc != 0) RuntimeError(rc, PlaceOf(loc, 2));
}

void TextHandle::WriteLn(std::string_view s, Loc loc) {
  if (!file_ || !writing_) RuntimeError(103, PlaceOf(loc));
  auto put = [&](std::uint8_t c) {
    if (buf_len_ == kBufferSize) Flush(loc);
    buf_[buf_len_++] = c;
  };
  for (char c : s) put(static_cast<std::uint8_t>(c));
  put(13);
  put(10);
}

void TextHandle::Close(Loc loc) {
  if (!file_) RuntimeError(103, PlaceOf(loc));
  if (writing_) Flush(loc);
  int rc = file_->Close();
  file_.reset();
  if (rc != 0) RuntimeError(rc, PlaceOf(loc, 3));
}

void TextHandle::Commit(Loc loc) {
  if (!file_ || !writing_) RuntimeError(103, PlaceOf(loc));
  Flush(loc);
  if (int rc = file_->Sync()) RuntimeError(rc, PlaceOf(loc, 4));
  Close(loc);
  if (int rc = fs_->SyncDir(DirName(DiskName()))) RuntimeError(rc, PlaceOf(loc, 5));
}

// ---- the replace cycle ----

void BeginReplace(RecordHandle& P, RecordHandle& Q, std::string_view backup) {
  // The host's own spelling (a board may hold twusers.dat) is kept for
  // the new file, or the host would lose its file.
  std::string live = P.DiskName();
  P.Bind(live);
  P.Rename(backup);
  P.Bind(live);
  P.Rewrite();
  Q.Bind(backup);
  P.fs()->CopyPermissions(Q.DiskName(), live);
  Q.Reset();
}

void EndReplace(RecordHandle& P, RecordHandle& Q) {
  // The new file is on disk before the only other copy is erased.
  P.Commit();
  Q.Close();
  std::string dir = DirName(Q.DiskName());
  Q.Erase();
  Check(Q.fs()->SyncDir(dir), Place::Here());
}

}  // namespace tw
