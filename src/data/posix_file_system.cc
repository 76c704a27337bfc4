// The host's file system. Every errno turns into a DOS error number here
// and nowhere else.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "data/board_files.h"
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

FileKind KindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::kRegular;
  if (S_ISDIR(mode)) return FileKind::kDirectory;
  if (S_ISLNK(mode)) return FileKind::kLink;
  return FileKind::kOther;
}

FileKind KindOfPath(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return FileKind::kNone;
  return KindOfMode(st.st_mode);
}

// The DOS read-only attribute is a file without any write permission bit.
// A privileged user could write it anyway; the attribute is honoured.
bool ReadOnly(const struct stat& st) { return S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0; }

// The system's words for the last failure, for the diagnostic line.
thread_local std::string g_reason;

// Every name of the open directory, or (`dos_only`) those IsDosName
// takes, the others never held: 0, or the errno of the listing.
int ReadNames(DIR* dp, std::vector<std::string>* names, bool dos_only) {
  errno = 0;
  while (struct dirent* e = ::readdir(dp)) {
    if (!dos_only || IsDosName(e->d_name)) names->push_back(e->d_name);
    errno = 0;
  }
  return errno;
}

int Failed(int err, Op op, const std::string& path) {
  g_reason = std::strerror(err);
  return DosError(err, op, path);
}

int Refused(const std::string& reason) {
  g_reason = reason;
  return 5;
}

std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// Gives the new file `fd` the owner of the directory described by `dir`
// when run by root, so the host keeps full access to the notices and work
// files a run from cron leaves behind. A failure is the caller's error.
int GiveToOwnerOf(int fd, const struct stat& dir) {
  if (::geteuid() != 0) return 0;
  struct stat st;
  if (::fstat(fd, &st) != 0) return errno;
  if (st.st_uid == dir.st_uid && st.st_gid == dir.st_gid) return 0;
  return ::fchown(fd, dir.st_uid, dir.st_gid) == 0 ? 0 : errno;
}

std::int64_t Nanoseconds(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// A write lease on the file of `fd`: granted only while no other
// descriptor anywhere on the machine has the file open, and while held an
// open of it by another process waits (up to the system's
// lease-break-time) until it is given back. The system tells the holder
// of a lease that someone waits with SIGIO, whose default ends the
// process: the program gives its leases back soon anyway, so it ignores
// the signal.
bool TakeWriteLease(int fd) {
  static const bool ignored = [] {
    struct sigaction sa {};
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    return ::sigaction(SIGIO, &sa, nullptr) == 0;
  }();
  if (!ignored) return false;
  return ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0;
}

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
      if (r < 0) return Failed(errno, Op::kRead, path_);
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
      if (r < 0) return Failed(errno, Op::kWrite, path_);
      if (r == 0) return 101;
      done += static_cast<std::size_t>(r);
    }
    StartWriteback(n);
    return 0;
  }

  int Size(std::uint64_t* size) override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return Failed(errno, Op::kOther, path_);
    *size = static_cast<std::uint64_t>(st.st_size);
    return 0;
  }

  int SeekEnd() override {
    return ::lseek(fd_, 0, SEEK_END) >= 0 ? 0 : Failed(errno, Op::kOther, path_);
  }

  int Seek(std::uint64_t pos) override {
    return ::lseek(fd_, static_cast<off_t>(pos), SEEK_SET) >= 0 ? 0
                                                                : Failed(errno, Op::kRead, path_);
  }

  int Sync() override {
    unstarted_ = 0;
    return ::fsync(fd_) == 0 ? 0 : Failed(errno, Op::kWrite, path_);
  }

  int GetStamp(Stamp* stamp) override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return Failed(errno, Op::kOther, path_);
    *stamp = {static_cast<std::uint64_t>(st.st_size), Nanoseconds(st.st_mtim),
              Nanoseconds(st.st_ctim)};
    return 0;
  }

  int Truncate() override {
    unstarted_ = 0;
    if (::ftruncate(fd_, 0) != 0) return Failed(errno, Op::kWrite, path_);
    return ::lseek(fd_, 0, SEEK_SET) >= 0 ? 0 : Failed(errno, Op::kWrite, path_);
  }

  // Both go with the descriptor when it is closed.
  bool KeepOthersOut(std::string* why) override {
    if (!TakeWriteLease(fd_)) {
      *why = std::string("no write lease on ") + path_ + ": " + std::strerror(errno);
      return false;
    }
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;  // l_len 0: the whole file, however it grows
    if (::fcntl(fd_, F_OFD_SETLK, &lock) != 0) {
      *why = std::string("no write lock on ") + path_ + ": " + std::strerror(errno);
      return false;
    }
    return true;
  }

  int Close() override {
    int fd = fd_;
    fd_ = -1;
    // close() is not retried on EINTR: on Linux the descriptor is gone.
    return ::close(fd) == 0 || errno == EINTR ? 0 : Failed(errno, Op::kWrite, path_);
  }

  int GetPermissions(Permissions* p) override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return Failed(errno, Op::kOther, path_);
    *p = {static_cast<std::uint32_t>(st.st_mode & 07777), st.st_uid, st.st_gid};
    return 0;
  }

  // Only what differs is set: a file system that cannot change owners
  // (root on a FAT disk) still takes a mode it already has.
  int SetPermissions(const Permissions& p) override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return Failed(errno, Op::kOther, path_);
    if (::geteuid() == 0 && (st.st_uid != p.uid || st.st_gid != p.gid) &&
        ::fchown(fd_, p.uid, p.gid) != 0) {
      return Failed(errno, Op::kOther, path_);
    }
    // After the owner: a change of owner clears the set-id bits.
    if ((st.st_mode & 07777) != p.mode && ::fchmod(fd_, p.mode) != 0) {
      return Failed(errno, Op::kOther, path_);
    }
    return 0;
  }

 private:
  // A record file is written in blocks and forced to disk once it is
  // whole. Every few megabytes the disk is asked to begin writing what
  // came so far (without waiting for it), so that the copy and the disk
  // work side by side and the final fsync waits only for the last part.
  // It changes nothing of what is durable when: only the fsync promises.
  static constexpr std::uint64_t kWritebackStep = std::uint64_t{4} << 20;
  void StartWriteback(std::size_t n) {
    unstarted_ += n;
    if (unstarted_ < kWritebackStep) return;
    (void)::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
    unstarted_ = 0;
  }
  std::uint64_t unstarted_ = 0;  // bytes written since writeback was last begun
  int fd_;
  std::string path_;
};

int OpenFd(const std::string& path, int flags, int* fd) {
  do {
    *fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, 0666);
  } while (*fd < 0 && errno == EINTR);
  if (*fd >= 0) return 0;
  // O_NOFOLLOW meets a symbolic link as its last component.
  if (errno == ELOOP && KindOfPath(path) == FileKind::kLink) return Refused("is a symbolic link");
  return Failed(errno, Op::kOpen, path);
}

// A file created by root belongs to whoever owns the directory it is in
// (see GiveToOwnerOf).
int CreateFd(const std::string& path, std::unique_ptr<File>* out) {
  int fd;
  if (int rc = OpenFd(path, O_RDWR | O_CREAT | O_EXCL, &fd)) {
    return rc;
  }
  if (::geteuid() == 0) {
    const std::string dir = DirName(path);
    struct stat st;
    int err = ::stat(dir.empty() ? "." : dir.c_str(), &st) == 0 ? GiveToOwnerOf(fd, st) : errno;
    if (err != 0) {
      ::close(fd);
      return Failed(err, Op::kOther, path);
    }
  }
  *out = std::make_unique<PosixFile>(fd, path);
  return 0;
}

// Whether root should leave the file alone: other names may be someone
// else's file, linked into the board to be read and rewritten by root.
bool ForeignNames(const struct stat& st) {
  return ::geteuid() == 0 && S_ISREG(st.st_mode) && st.st_nlink > 1;
}
constexpr const char kOtherNames[] = "has other names (a hard link)";

// What root reads from the board may end up where the host can read it (a
// notice, a report): a file that belongs to neither root nor the board
// directory's owner is no file of the board's, but one linked or put
// there to be read with root's rights.
int RefuseForeignOwner(const struct stat& st) {
  if (::geteuid() != 0 || st.st_uid == 0) return 0;
  struct stat board;
  if (::stat(".", &board) != 0 || st.st_uid == board.st_uid) return 0;
  return Refused("belongs to uid " + std::to_string(st.st_uid) +
                 ", neither root nor the owner of the board directory (uid " +
                 std::to_string(board.st_uid) + ")");
}

class PosixDirectory final : public Directory {
 public:
  PosixDirectory(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixDirectory() override { ::close(fd_); }

  const std::string& path() const override { return path_; }

  std::string Identity() const override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return path_;
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  }

  // As Posix::Create, every call relative to the descriptor. A run makes
  // thousands of new notices here: the name is created first, and only a
  // name already there is looked at, judged and removed.
  int Create(const std::string& name, std::unique_ptr<File>* out) override {
    const std::string full = Join(path_, name);
    int fd = OpenNew(name);
    if (fd < 0 && errno == EEXIST) {
      struct stat st;
      if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(st.st_mode)) return Refused("is a directory");
        if (ReadOnly(st)) return Refused("is read-only");
        if (::unlinkat(fd_, name.c_str(), 0) != 0 && errno != ENOENT) {
          return Failed(errno, Op::kOpen, full);
        }
      }
      fd = OpenNew(name);
    }
    if (fd < 0) return Failed(errno, Op::kOpen, full);
    // The directory stays open, and so its owner is read once.
    if (!owner_ && ::fstat(fd_, &owner_.emplace()) != 0) {
      const int err = errno;
      owner_.reset();
      ::close(fd);
      return Failed(err, Op::kOther, full);
    }
    if (!AlreadyTheOwners()) {
      if (int err = GiveToOwnerOf(fd, *owner_)) {
        ::close(fd);
        return Failed(err, Op::kOther, full);
      }
    }
    *out = std::make_unique<PosixFile>(fd, full);
    return 0;
  }

  int List(std::vector<std::string>* names) override { return ListNames(names, false); }
  int ListDos(std::vector<std::string>* names) override { return ListNames(names, true); }

  int ListNames(std::vector<std::string>* names, bool dos_only) {
    const std::string shown = Join(path_.empty() ? "." : path_, "");
    int fd = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Failed(errno, Op::kOther, shown);
    DIR* dp = ::fdopendir(fd);
    if (dp == nullptr) {
      int err = errno;
      ::close(fd);
      return Failed(err, Op::kOther, shown);
    }
    const int err = ReadNames(dp, names, dos_only);
    ::closedir(dp);
    return err == 0 ? 0 : Failed(err, Op::kRead, shown);
  }

  // One syncfs: a batch of small new files costs one journal commit
  // instead of one fsync per file.
  int Sync(const std::vector<std::string>&) override {
    return ::syncfs(fd_) == 0 ? 0 : Failed(errno, Op::kWrite, Join(path_, ""));
  }
  int SyncEach(const NameSource&) override { return Sync({}); }

 private:
  int OpenNew(const std::string& name) {
    int fd;
    do {
      fd = ::openat(fd_, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
  }

  // Whether every file made here is born with the owner and group that
  // GiveToOwnerOf would give it, judged once a directory: made by someone
  // other than root (who can give nothing), or by root in a directory of
  // root's whose group a new file takes (its own group, or the
  // directory's where set-group-ID). A run makes thousands of notices, and
  // so spares two system calls each.
  bool AlreadyTheOwners() {
    if (!born_owned_) {
      born_owned_ = ::geteuid() != 0 || (owner_->st_uid == 0 && ((owner_->st_mode & S_ISGID) != 0 ||
                                                                 ::getegid() == owner_->st_gid));
    }
    return *born_owned_;
  }

  int fd_;
  std::string path_;
  std::optional<struct stat> owner_;  // of the directory, once a file was made in it
  std::optional<bool> born_owned_;    // see AlreadyTheOwners
};

// Opens directories one component at a time, each relative to the one
// before; a symbolic link is followed only where the host could not have
// planted it.
class DirectoryWalk {
 public:
  DirectoryWalk() {
    struct stat st;
    board_owner_ = ::stat(".", &st) == 0 ? st.st_uid : 0;
  }

  // `path` from the directory `from` (an absolute one from the root); on
  // success *out is a descriptor of the directory reached (O_PATH).
  int Walk(int from, const std::string& path, int* out) {
    int cur = ::openat(path.starts_with('/') ? AT_FDCWD : from, path.starts_with('/') ? "/" : ".",
                       O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (cur < 0) return Failed(errno, Op::kOther, path);
    std::string shown = path.starts_with('/') ? "/" : "";
    for (const std::string& part : PathParts(path)) {
      shown = Join(shown, part);
      int next;
      int rc = Step(cur, part, shown, &next);
      ::close(cur);
      if (rc != 0) return rc;
      cur = next;
    }
    *out = cur;
    return 0;
  }

 private:
  // Missing, or no directory: 3 as the notice directory always was.
  static int NoDirectory(int err) {
    g_reason = std::strerror(err);
    return 3;
  }

  int Step(int cur, const std::string& part, const std::string& shown, int* out) {
    int fd = ::openat(cur, part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      return errno == ENOENT || errno == ENOTDIR ? NoDirectory(errno)
                                                 : Failed(errno, Op::kOther, shown);
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      int err = errno;
      ::close(fd);
      return Failed(err, Op::kOther, shown);
    }
    if (S_ISDIR(st.st_mode)) {
      *out = fd;
      return 0;
    }
    if (!S_ISLNK(st.st_mode)) {
      ::close(fd);
      return NoDirectory(ENOTDIR);
    }
    int rc = Follow(cur, fd, st, shown, out);
    ::close(fd);
    return rc;
  }

  // The link `link` (a descriptor of the link itself, so the owner and the
  // target read are of one link) met in the directory `cur`.
  int Follow(int cur, int link, const struct stat& st, const std::string& shown, int* out) {
    const uid_t me = ::geteuid();
    if (st.st_uid != me && st.st_uid != 0) {
      return Refused(shown + " is a symbolic link of another user (uid " +
                     std::to_string(st.st_uid) + "), who could have planted it");
    }
    if (++links_ > 40) return NoDirectory(ELOOP);
    char buf[4096];
    ssize_t n = ::readlinkat(link, "", buf, sizeof buf);
    if (n < 0) return Failed(errno, Op::kOther, shown);
    if (static_cast<std::size_t>(n) == sizeof buf) return NoDirectory(ENAMETOOLONG);
    int fd;
    if (int rc = Walk(cur, std::string(buf, static_cast<std::size_t>(n)), &fd)) return rc;
    struct stat dir;
    if (::fstat(fd, &dir) != 0) {
      int err = errno;
      ::close(fd);
      return Failed(err, Op::kOther, shown);
    }
    if (me == 0 && dir.st_uid != 0 && dir.st_uid != board_owner_) {
      ::close(fd);
      return Refused(shown + " leads to a directory of another user (uid " +
                     std::to_string(dir.st_uid) + ")");
    }
    *out = fd;
    return 0;
  }

  uid_t board_owner_ = 0;
  int links_ = 0;
};

// The descriptor is still the file under `path`: a lock taken on a file
// that was removed or replaced meanwhile orders nothing.
bool StillNamed(int fd, const std::string& path) {
  struct stat own, named;
  return ::fstat(fd, &own) == 0 && ::lstat(path.c_str(), &named) == 0 &&
         own.st_dev == named.st_dev && own.st_ino == named.st_ino;
}

// Opens the lock file, making it when it is not there: created exclusively
// without following a link, mode 0660 whatever the umask, given to the
// directory's owner when run as root. Whatever else stands under the name
// (a symbolic or hard link, a FIFO, a device) is removed first, never what
// it points to. On a board directory this user may not write (or a
// read-only mount) no file can be made, nor any change: the lock is then
// taken on the directory itself, `path` "./", as the runs that can change
// the board still take theirs on the file.
int OpenLockFile(int* fd, std::string* path) {
  *path = kLockFile;
  for (int tries = 0; tries < 8; ++tries) {
    struct stat st;
    if (::lstat(kLockFile, &st) != 0) {
      if (errno != ENOENT) return Failed(errno, Op::kOpen, kLockFile);
      *fd = ::open(kLockFile, O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0660);
      if (*fd >= 0) {
        (void)::fchmod(*fd, 0660);
        // Best effort, as before the first change: a lock file root could
        // not give away still orders the runs.
        struct stat dir;
        if (::stat(".", &dir) == 0) (void)GiveToOwnerOf(*fd, dir);
        return 0;
      }
      if (errno == EEXIST) continue;
      if (errno == EACCES || errno == EPERM || errno == EROFS) {
        *path = "./";
        *fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        return *fd >= 0 ? 0 : Failed(errno, Op::kOther, *path);
      }
      return Failed(errno, Op::kOpen, kLockFile);
    }
    if (S_ISDIR(st.st_mode)) return Refused("is a directory");
    if (S_ISREG(st.st_mode) && st.st_nlink == 1) {
      // Never waiting, never through a link: the name may have changed
      // since the look.
      *fd = ::open(kLockFile, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (*fd < 0 && errno == ENOENT) continue;
      if (*fd < 0 && errno != ELOOP) return Failed(errno, Op::kOpen, kLockFile);
      struct stat opened;
      if (*fd >= 0 && ::fstat(*fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
          opened.st_nlink == 1) {
        return 0;
      }
      if (*fd >= 0) ::close(*fd);
    }
    if (::unlink(kLockFile) != 0 && errno != ENOENT) return Failed(errno, Op::kOther, kLockFile);
  }
  return Refused("keeps changing");
}

// The process that holds a flock on the file of `fd`, from /proc/locks
// ("1: FLOCK  ADVISORY  WRITE 1234 08:02:131 0 EOF"; a waiter's line has
// "->" after the number); 0 when none is found or the list is unreadable.
std::string UserName(uid_t uid) {
  const struct passwd* pw = ::getpwuid(uid);
  return pw ? pw->pw_name : "user " + std::to_string(uid);
}

std::string GroupName(gid_t gid) {
  const struct group* gr = ::getgrgid(gid);
  return gr ? gr->gr_name : std::to_string(gid);
}

// The owner, the group and the mode, and who of them may write: the
// program writes no file without a write bit, not even for root.
std::string WritersText(const struct stat& st) {
  const std::string user = UserName(st.st_uid), group = GroupName(st.st_gid);
  const char* verb = S_ISDIR(st.st_mode) ? "make files in it" : "write it";
  const bool owner = st.st_mode & S_IWUSR, members = st.st_mode & S_IWGRP;
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  std::string who;
  if (st.st_mode & S_IWOTH) {
    who = std::string("every user may ") + verb;
  } else if (owner && members) {
    who = user + " and the group " + group + " may " + verb;
  } else if (owner) {
    who = "only " + user + " may " + verb;
  } else if (members) {
    who = "the group " + group + " may " + verb + ", not its owner";
  } else {
    // Root makes files in any directory, but writes no read-only file.
    who = std::string(S_ISDIR(st.st_mode) ? "only root may " : "no one may ") + verb;
  }
  return "belongs to " + user + " (group " + group + "), mode " + mode + ": " + who;
}

long FlockHolder(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return 0;
  std::FILE* f = std::fopen("/proc/locks", "re");
  if (f == nullptr) return 0;
  char line[256];
  long found = 0;
  while (found == 0 && std::fgets(line, sizeof line, f)) {
    char type[16], mode[16], access[16];
    long pid = 0;
    unsigned maj = 0, min = 0;
    unsigned long ino = 0;
    if (std::sscanf(line, "%*d: %15s %15s %15s %ld %x:%x:%lu", type, mode, access, &pid, &maj, &min,
                    &ino) != 7) {
      continue;  // a waiter's line, or one of a form not known here
    }
    if (std::strcmp(type, "FLOCK") == 0 && pid > 0 && maj == major(st.st_dev) &&
        min == minor(st.st_dev) && ino == st.st_ino) {
      found = pid;
    }
  }
  std::fclose(f);
  return found;
}

// The command name of process `pid`, "" when it cannot be read.
std::string CommandOf(long pid) {
  std::string name;
  if (std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/comm").c_str(), "re")) {
    char buf[64];
    if (std::fgets(buf, sizeof buf, f)) name = buf;
    std::fclose(f);
  }
  while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
  return name;
}

// Whether process `pid` has a descriptor open on the file (dev, ino).
bool HasOpen(const std::string& pid, dev_t dev, ino_t ino) {
  DIR* fds = ::opendir(("/proc/" + pid + "/fd").c_str());
  if (fds == nullptr) return false;  // gone, or not this user's to read
  bool holds = false;
  while (!holds) {
    struct dirent* e = ::readdir(fds);
    if (e == nullptr) break;
    struct stat st;
    // Through the descriptor's link to what it has open, by no name.
    holds = e->d_name[0] != '.' && ::fstatat(::dirfd(fds), e->d_name, &st, 0) == 0 &&
            st.st_dev == dev && st.st_ino == ino;
  }
  ::closedir(fds);
  return holds;
}

// The processes other than this one with the file (dev, ino) open, as
// far as /proc/PID/fd shows them: all for root, a user's own otherwise.
std::vector<FileHolder> ProcHolders(dev_t dev, ino_t ino) {
  std::vector<FileHolder> found;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return found;
  const long self = ::getpid();
  while (struct dirent* e = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    if (pid <= 0 || *end != '\0' || pid == self) continue;
    if (HasOpen(e->d_name, dev, ino)) found.push_back({pid, CommandOf(pid)});
  }
  ::closedir(proc);
  return found;
}

class Posix final : public FileSystem {
 public:
  int Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* out) override {
    // Looked at before the open too: opening a device or a FIFO may act
    // or wait, whatever the check afterwards finds.
    FileKind kind = KindOf(path);
    if (kind != FileKind::kRegular && kind != FileKind::kNone) return Refused(KindText(kind));
    int fd;
    int flags = mode == OpenMode::kReadWrite ? O_RDWR
                : mode == OpenMode::kAppend  ? O_WRONLY | O_APPEND
                                             : O_RDONLY;
    flags |= O_NONBLOCK;
    if (int rc = OpenFd(path, flags, &fd)) return rc;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      int err = errno;
      ::close(fd);
      return Failed(err, Op::kOpen, path);
    }
    if (!S_ISREG(st.st_mode) || (mode != OpenMode::kReadOnly && ReadOnly(st))) {
      ::close(fd);
      return Refused(S_ISREG(st.st_mode) ? "is read-only" : "is not a regular file");
    }
    if ((mode == OpenMode::kAppend && st.st_nlink > 1) ||
        (mode != OpenMode::kAppend && ForeignNames(st))) {
      ::close(fd);
      return Refused(kOtherNames);
    }
    if (mode == OpenMode::kReadOnly) {
      if (int rc = RefuseForeignOwner(st)) {
        ::close(fd);
        return rc;
      }
    }
    (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    *out = std::make_unique<PosixFile>(fd, path);
    return 0;
  }

  int Create(const std::string& path, std::unique_ptr<File>* out) override {
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) return Refused("is a directory");
      if (ReadOnly(st)) return Refused("is read-only");
      // The name goes, never what it points to: a link planted here must
      // not lead the write elsewhere.
      if (::unlink(path.c_str()) != 0 && errno != ENOENT) return Failed(errno, Op::kOpen, path);
      NameRemoved(path);
    }
    return CreateNew(path, out);
  }

  int CreateNew(const std::string& path, std::unique_ptr<File>* out) override {
    int rc = CreateFd(path, out);
    if (rc == 0) NameAdded(path);
    return rc;
  }

  int Rename(const std::string& from, const std::string& to) override {
    int rc = RenameNoReplace(from, to);
    if (rc == 0) Renamed(from, to);
    return rc;
  }

  int Replace(const std::string& from, const std::string& to) override {
    struct stat st;
    if (::lstat(to.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) return Refused("is a directory");
      if (ReadOnly(st)) return Refused("is read-only");
    }
    if (::rename(from.c_str(), to.c_str()) != 0) return Failed(errno, Op::kOther, to);
    Renamed(from, to);
    return 0;
  }

  int Erase(const std::string& path) override {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return Failed(errno, Op::kOther, path);
    if (ReadOnly(st)) return Refused("is read-only");
    if (::unlink(path.c_str()) != 0) return Failed(errno, Op::kOther, path);
    NameRemoved(path);
    return 0;
  }

  int SyncDir(const std::string& dir) override {
    std::string d = dir.empty() ? "." : dir;
    int fd = ::open(d.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Failed(errno, Op::kOther, d + "/");
    int rc = ::fsync(fd) == 0 ? 0 : Failed(errno, Op::kWrite, d + "/");
    ::close(fd);
    return rc;
  }

  int List(const std::string& dir, std::vector<std::string>* names) override {
    return ListNames(dir, names, false);
  }
  int ListDos(const std::string& dir, std::vector<std::string>* names) override {
    return ListNames(dir, names, true);
  }
  int ListNames(const std::string& dir, std::vector<std::string>* names, bool dos_only) {
    std::string d = dir.empty() ? "." : dir;
    DIR* dp = ::opendir(d.c_str());
    if (dp == nullptr) return Failed(errno, Op::kOther, d + "/");
    const int err = ReadNames(dp, names, dos_only);
    ::closedir(dp);
    return err == 0 ? 0 : Failed(err, Op::kRead, d + "/");
  }

  int OpenDirectory(const std::string& path, std::unique_ptr<Directory>* out) override {
    int at;
    if (int rc = DirectoryWalk().Walk(AT_FDCWD, path.empty() ? "." : path, &at)) return rc;
    // The directory reached, opened for listing and syncing.
    int fd = ::openat(at, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int err = errno;
    ::close(at);
    if (fd < 0) return Failed(err, Op::kOther, Join(path.empty() ? "." : path, ""));
    *out = std::make_unique<PosixDirectory>(fd, path);
    return 0;
  }

  int CheckReadable(const std::string& path) override {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return 0;
    if (ForeignNames(st)) return Refused(kOtherNames);
    return RefuseForeignOwner(st);
  }

  bool IsBoardOwner() override {
    struct stat st;
    return ::geteuid() != 0 && ::stat(".", &st) == 0 && st.st_uid == ::geteuid();
  }

  int CheckOwnNames(const std::string& path) override {
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && ForeignNames(st)) return Refused(kOtherNames);
    return 0;
  }

  // The kernel's own check of the effective user's rights, as a create,
  // rename or unlink in the directory would make it: a privileged user
  // passes, a read-only file system is EROFS.
  int CanWriteIn(const std::string& dir) override {
    std::string d = dir.empty() ? "." : dir;
    if (::faccessat(AT_FDCWD, d.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return 0;
    return Failed(errno, Op::kOther, d + "/");
  }

  // As Create, Replace and Erase test it, before they touch the name.
  int CanRemove(const std::string& path) override {
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && ReadOnly(st)) return Refused("is read-only");
    return 0;
  }

  bool Exists(const std::string& path) override { return KindOf(path) != FileKind::kNone; }

  FileKind KindOf(const std::string& path) override { return KindOfPath(path); }

  // flock on the lock file TWRGSTR.LCK, mode 0660: only the board's own
  // account (and root) can open it, so a mere reader of the directory
  // cannot hold the runs up. The name is opened afresh for every try that
  // finds the lock taken, and a lock taken is kept only while its file is
  // still the one under the name: the host may remove the file and another
  // run make it anew, and two runs must never both believe they hold it.
  int TryLock(LockKind kind, bool* held) override {
    *held = false;
    holder_ = 0;
    const int op = (kind == LockKind::kExclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    for (int tries = 0; tries < kLockTries; ++tries) {
      if (lock_fd_ < 0) {
        if (int rc = OpenLockFile(&lock_fd_, &lock_path_)) return rc;
      }
      if (::flock(lock_fd_, op) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) return Failed(errno, Op::kOther, lock_path_);
        holder_ = FlockHolder(lock_fd_);
        // A lock of another kind that this run holds stays; a waiter
        // looks at the name again next time.
        if (!locked_) CloseLock();
        return 0;
      }
      if (lock_path_ == "./" || StillNamed(lock_fd_, lock_path_)) {
        locked_ = true;
        *held = true;
        return 0;
      }
      CloseLock();
    }
    // The name changed under every try: as good as taken by another.
    return 0;
  }

  void Unlock() override { CloseLock(); }

  // The write lease says whether any other descriptor is open on the file
  // (on a local file system; one served over the network shows only this
  // machine's); /proc names the processes. Where no lease can be had (the
  // file is another user's, or its file system has none) /proc alone
  // answers, for the processes this user may look at.
  int FindHolders(const std::string& path, std::vector<FileHolder>* holders) override {
    holders->clear();
    int fd;
    do {
      fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    struct stat st;
    bool leased = false;
    int lease_error = EWOULDBLOCK;  // an open refused for another's lease
    if (fd >= 0) {
      if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return 0;  // nothing a node writes through: the guards refuse it
      }
      leased = TakeWriteLease(fd);
      lease_error = errno;
      if (leased) (void)::fcntl(fd, F_SETLEASE, F_UNLCK);
      ::close(fd);
    } else if (errno == ENOENT || errno == ELOOP) {
      return 0;
    } else if (errno != EWOULDBLOCK || ::stat(path.c_str(), &st) != 0) {
      return Failed(errno, Op::kOpen, path);
    }
    if (leased) return 0;
    *holders = ProcHolders(st.st_dev, st.st_ino);
    // Refused, and by none that /proc shows: by a process this user may
    // not look at, unless this process's own descriptor stood in the way.
    if (holders->empty() && lease_error == EAGAIN &&
        !HasOpen(std::to_string(::getpid()), st.st_dev, st.st_ino)) {
      holders->push_back({});
    }
    return 0;
  }

  long LockHolder() const override { return holder_; }

  std::string WritersOf(const std::string& path) override {
    struct stat st;
    // The rights that refused: those of a link's target.
    if (::stat(path.empty() ? "." : path.c_str(), &st) != 0) return "";
    return WritersText(st);
  }

  // The lock file, or the directory itself where no lock file could be
  // made (see OpenLockFile). Opened only to read its holder: never made,
  // never waited on.
  long LockHeldBy() override {
    for (const char* name : {kLockFile, "."}) {
      const int fd = ::open(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) continue;
      struct stat st;
      const bool plain = ::fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode));
      const long holder = plain ? FlockHolder(fd) : 0;
      ::close(fd);
      if (holder > 0) return holder;
    }
    return 0;
  }

  std::string LastReason() const override { return g_reason; }

 private:
  static constexpr int kLockTries = 8;

  static int RenameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return Failed(errno, Op::kOther, from);
    // File systems without RENAME_NOREPLACE: link refuses an existing target.
    if (::link(from.c_str(), to.c_str()) != 0) return Failed(errno, Op::kOther, from);
    if (::unlink(from.c_str()) != 0) return Failed(errno, Op::kOther, from);
    return 0;
  }

  void Renamed(const std::string& from, const std::string& to) {
    NameRemoved(from);
    NameAdded(to);
  }

  void CloseLock() {
    if (lock_fd_ >= 0) ::close(lock_fd_);
    lock_fd_ = -1;
    locked_ = false;
  }

  int lock_fd_ = -1;
  std::string lock_path_;
  bool locked_ = false;
  long holder_ = 0;
};

}  // namespace

FileSystem* PosixFileSystem() {
  static Posix fs;
  return &fs;
}

}  // namespace tw
