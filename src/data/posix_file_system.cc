// The host's file system. Every errno turns into a DOS error number here
// and nowhere else.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <set>

#include "data/file_system.h"

namespace tw {
namespace {

enum class Op { kOpen, kRead, kWrite, kOther };

// errno to DOS error number:
//   ENOENT              2 when the directory exists, 3 when it does not
//   ENOTDIR, ENAMETOOLONG, ELOOP   3
//   EMFILE, ENFILE      4
//   EACCES, EPERM, EEXIST, EISDIR, ENOTEMPTY, EBUSY, ETXTBSY   5
//   ENOSPC, EDQUOT, EFBIG on a write   101
//   EROFS               150 (disk write-protected)
//   EIO                 161 on a read, 160 on a write
//   anything else       162 (general failure)
int DosError(int err, Op op, const std::string& path) {
  switch (err) {
    case ENOENT: {
      std::string dir = DirName(path);
      struct stat st;
      bool dir_ok = dir.empty() || (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
      return dir_ok ? 2 : 3;
    }
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    case EACCES:
    case EPERM:
    case EEXIST:
    case EISDIR:
    case ENOTEMPTY:
    case EBUSY:
    case ETXTBSY:
      return 5;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return op == Op::kWrite ? 101 : 5;
    case EROFS:
      return 150;
    case EIO:
      return op == Op::kRead ? 161 : 160;
    default:
      return 162;
  }
}

// The DOS read-only attribute is a file without any write permission bit.
// A privileged user could write it anyway; the attribute is honoured.
bool ReadOnly(const struct stat& st) { return S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0; }

class PosixFile final : public File {
 public:
  PosixFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  int Read(std::uint8_t* buf, std::size_t n, std::size_t* got) override {
    *got = 0;
    while (*got < n) {
      ssize_t r = ::read(fd_, buf + *got, n - *got);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return DosError(errno, Op::kRead, path_);
      if (r == 0) break;
      *got += static_cast<std::size_t>(r);
    }
    return 0;
  }

  int Write(const std::uint8_t* buf, std::size_t n) override {
    std::size_t done = 0;
    while (done < n) {
      ssize_t r = ::write(fd_, buf + done, n - done);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return DosError(errno, Op::kWrite, path_);
      if (r == 0) return 101;
      done += static_cast<std::size_t>(r);
    }
    return 0;
  }

  int Size(std::uint64_t* size) override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return DosError(errno, Op::kOther, path_);
    *size = static_cast<std::uint64_t>(st.st_size);
    return 0;
  }

  int Sync() override { return ::fsync(fd_) == 0 ? 0 : DosError(errno, Op::kWrite, path_); }

  int Close() override {
    int fd = fd_;
    fd_ = -1;
    // close() is not retried on EINTR: on Linux the descriptor is gone.
    return ::close(fd) == 0 || errno == EINTR ? 0 : DosError(errno, Op::kWrite, path_);
  }

 private:
  int fd_;
  std::string path_;
};

int OpenFd(const std::string& path, int flags, std::unique_ptr<File>* out) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return DosError(errno, Op::kOpen, path);
  *out = std::make_unique<PosixFile>(fd, path);
  return 0;
}

class Posix final : public FileSystem {
 public:
  int Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* out) override {
    if (mode == OpenMode::kReadWrite) {
      struct stat st;
      if (::stat(path.c_str(), &st) == 0 && ReadOnly(st)) return 5;
    }
    return OpenFd(path, mode == OpenMode::kReadWrite ? O_RDWR : O_RDONLY, out);
  }

  int Create(const std::string& path, std::unique_ptr<File>* out) override {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && ReadOnly(st)) return 5;
    return OpenFd(path, O_RDWR | O_CREAT | O_TRUNC, out);
  }

  int Rename(const std::string& from, const std::string& to) override {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return DosError(errno, Op::kOther, from);
    // File systems without RENAME_NOREPLACE: link refuses an existing target.
    if (::link(from.c_str(), to.c_str()) != 0) return DosError(errno, Op::kOther, from);
    if (::unlink(from.c_str()) != 0) return DosError(errno, Op::kOther, from);
    return 0;
  }

  int Erase(const std::string& path) override {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return DosError(errno, Op::kOther, path);
    if (ReadOnly(st)) return 5;
    return ::unlink(path.c_str()) == 0 ? 0 : DosError(errno, Op::kOther, path);
  }

  int SyncDir(const std::string& dir) override {
    std::string d = dir.empty() ? "." : dir;
    int fd = ::open(d.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return DosError(errno, Op::kOther, d + "/");
    int rc = ::fsync(fd) == 0 ? 0 : DosError(errno, Op::kWrite, d + "/");
    ::close(fd);
    return rc;
  }

  bool List(const std::string& dir, std::vector<std::string>* names) override {
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (d == nullptr) return false;
    while (struct dirent* e = ::readdir(d)) names->push_back(e->d_name);
    ::closedir(d);
    return true;
  }

  void CopyPermissions(const std::string& from, const std::string& to) override {
    struct stat st;
    if (::stat(from.c_str(), &st) != 0) return;
    (void)::chmod(to.c_str(), st.st_mode & 07777);
    if (::geteuid() == 0) (void)::chown(to.c_str(), st.st_uid, st.st_gid);
  }

  bool IsDirectory(const std::string& path) override {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }

  // One syncfs for each file system the files live on: a batch of small
  // new files costs one journal commit instead of one per file.
  int SyncFiles(const std::vector<std::string>& paths) override {
    std::set<std::string> dirs;
    for (const auto& path : paths) dirs.insert(DirName(path));
    std::set<dev_t> done;
    for (const auto& dir : dirs) {
      std::string d = dir.empty() ? "." : dir;
      int fd = ::open(d.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0) return DosError(errno, Op::kOther, d + "/");
      struct stat st;
      int rc = ::fstat(fd, &st) == 0 ? 0 : DosError(errno, Op::kOther, d + "/");
      if (rc == 0 && done.insert(st.st_dev).second && ::syncfs(fd) != 0) {
        rc = DosError(errno, Op::kWrite, d + "/");
      }
      ::close(fd);
      if (rc != 0) return rc;
    }
    return 0;
  }

  bool Exists(const std::string& path) override {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
  }
};

}  // namespace

FileSystem* PosixFileSystem() {
  static Posix fs;
  return &fs;
}

}  // namespace tw
