#include "files/files.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "console/work_signals.h"
#include "process/exit_record.h"

namespace platform {
namespace {

constexpr int kMaxLinkHops = 40;
// How much written data waits before its write-back to the disk is started.
constexpr uint64_t kWriteBackStep = 8 << 20;
constexpr size_t kCopyBlock = 64 << 10;
// "." before the name and ".XXXXXX" after it.
constexpr size_t kTemporaryDecoration = 8;

// File systems whose files are made up by the kernel as they are read.
constexpr long kPseudoFileSystems[] = {
    PROC_SUPER_MAGIC, SYSFS_MAGIC,        DEBUGFS_MAGIC,       TRACEFS_MAGIC,
    SECURITYFS_MAGIC, CGROUP_SUPER_MAGIC, CGROUP2_SUPER_MAGIC, BPF_FS_MAGIC,
    PSTOREFS_MAGIC,   EFIVARFS_MAGIC,     SELINUX_MAGIC,       SMACK_MAGIC,
};

std::string folder_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string base_of(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

// As the kernel's protected_symlinks: anyone may plant a link in a sticky folder that anyone
// may write, so such a link is followed only when it belongs to the user or to the folder's
// owner.
bool may_follow(const std::string& link, const struct stat& link_info) {
  struct stat folder;
  if (stat(folder_of(link).c_str(), &folder) != 0) return false;
  bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
  return !shared || link_info.st_uid == geteuid() || link_info.st_uid == folder.st_uid;
}

// False when a link on the way may not be followed.
bool follow_links(std::string& path) {
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return true;
    if (!may_follow(path, info)) return false;
    char target[PATH_MAX];
    ssize_t n = readlink(path.c_str(), target, sizeof target);
    if (n <= 0 || n == static_cast<ssize_t>(sizeof target)) return true;
    std::string link(target, static_cast<size_t>(n));
    path = link[0] == '/' ? link : folder_of(path) + "/" + link;
  }
  return true;
}

mode_t new_file_mode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

bool is_pseudo_file_system(int fd) {
  struct statfs info;
  if (fstatfs(fd, &info) != 0) return false;
  for (long type : kPseudoFileSystems) {
    if (info.f_type == type) return true;
  }
  return false;
}

bool same_time(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Where a temporary goes when the output's own folder takes none. The one place the program
// reads its environment: the user's choice of temporary folder.
std::string temporary_folder() {
  const char* folder = std::getenv("TMPDIR");
  if (folder && folder[0] == '/') return folder;
  return "/tmp";
}

// The temporary's name for a file: hidden, beside it, within the file system's name limit.
std::string temporary_pattern(const std::string& folder, const std::string& base) {
  long limit = pathconf(folder.c_str(), _PC_NAME_MAX);
  if (limit <= 0) limit = NAME_MAX;
  size_t room = static_cast<size_t>(limit) - kTemporaryDecoration;
  return folder + "/." + base.substr(0, room) + ".XXXXXX";
}

bool write_all(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

InputFile::~InputFile() {
  if (fd_ >= 0) close(fd_);
}

bool InputFile::open(const std::string& name) {
  fd_ = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) return false;
  struct stat info;
  if (fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd_);
    fd_ = -1;
    return false;
  }
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
  size_ = static_cast<uint64_t>(info.st_size);
  modified_ = info.st_mtim;
  figures_trusted_ = !is_pseudo_file_system(fd_);
  device_ = info.st_dev;
  inode_ = info.st_ino;
  return true;
}

long InputFile::read(uint8_t* buffer, size_t size) {
  for (;;) {
    // Waits with the signals watched: a file that blocks (the kernel's message log, say) must
    // not deafen the program, and the signal that interrupted a read is handled here.
    terminal::wait_for_readable(fd_, -1);
    ssize_t n = ::read(fd_, buffer, size);
    if (n >= 0) {
      read_ += static_cast<uint64_t>(n);
      return n;
    }
    if (errno != EINTR) {
      error_ = errno;
      return -1;
    }
  }
}

bool InputFile::unchanged() const {
  if (!figures_trusted_) return true;
  if (read_ < size_) return false;
  struct stat now;
  if (fstat(fd_, &now) != 0) return true;
  return static_cast<uint64_t>(now.st_size) == size_ && same_time(now.st_mtim, modified_);
}

CreateResult OutputFile::create(const std::string& name, const InputFile* input) {
  target_ = name;
  if (!follow_links(target_)) {
    error_ = EACCES;
    return CreateResult::cannot_create;
  }
  struct stat info;
  if (stat(target_.c_str(), &info) != 0) {
    error_ = errno;
    return errno == ENOENT ? create_new(new_file_mode()) : CreateResult::cannot_create;
  }
  if (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode)) return open_device(info);
  if (!S_ISREG(info.st_mode)) {
    error_ = EISDIR;
    return CreateResult::cannot_create;
  }
  if (input && input->is(info.st_dev, info.st_ino)) return CreateResult::same_as_input;
  // A file its owner made read-only is not replaced behind its back.
  if (faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) {
    error_ = errno;
    return CreateResult::cannot_create;
  }
  return create_replacement(info);
}

CreateResult OutputFile::create_new(mode_t mode) {
  if (!open_temporary(folder_of(target_))) return CreateResult::cannot_create;
  if (fchmod(fd_, mode) != 0) {
    fail();
    return CreateResult::cannot_create;
  }
  return CreateResult::ok;
}

// Renaming keeps the old file whole until the new one is complete, but only a file with no
// other names whose owner, group and mode the new one can take may be replaced that way;
// any other is overwritten in place from a complete temporary.
CreateResult OutputFile::create_replacement(const struct stat& old) {
  bool beside = open_temporary(folder_of(target_));
  if (beside && old.st_nlink == 1 && keeps_owner_and_mode(old)) return CreateResult::ok;
  if (beside && fchmod(fd_, 0600) != 0) {
    fail();
    return CreateResult::cannot_create;
  }
  if (!beside && !open_temporary(temporary_folder())) return CreateResult::cannot_create;
  way_ = Way::overwrite;
  target_fd_ = ::open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (target_fd_ < 0) {
    fail();
    return CreateResult::cannot_create;
  }
  return CreateResult::ok;
}

CreateResult OutputFile::open_device(const struct stat& info) {
  // Without blocking, a FIFO nobody reads is refused at once instead of hanging here.
  fd_ = ::open(target_.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) {
    error_ = errno;
    return CreateResult::cannot_create;
  }
  // Written as a file, a terminal would go around the screen the console keeps.
  if (S_ISCHR(info.st_mode) && isatty(fd_)) {
    errno = EPERM;
    fail();
    return CreateResult::cannot_create;
  }
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
  way_ = Way::direct;
  return CreateResult::ok;
}

bool OutputFile::open_temporary(const std::string& folder) {
  std::string pattern = temporary_pattern(folder, base_of(target_));
  if (pattern.size() >= PATH_MAX) {
    error_ = ENAMETOOLONG;
    return false;
  }
  fd_ = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ < 0) {
    error_ = errno;
    return false;
  }
  if (!exit_record::add_temporary(pattern.c_str())) {
    unlink(pattern.c_str());
    close(fd_);
    fd_ = -1;
    error_ = EMFILE;
    return false;
  }
  temporary_ = std::move(pattern);
  return true;
}

bool OutputFile::keeps_owner_and_mode(const struct stat& old) {
  struct stat made;
  if (fstat(fd_, &made) != 0) return false;
  // Changing the owner is for root; a group the user belongs to is theirs to give. Either may
  // fail, which the check below sees.
  if (made.st_uid != old.st_uid || made.st_gid != old.st_gid) {
    (void)!fchown(fd_, old.st_uid, old.st_gid);
  }
  mode_t mode = old.st_mode & 07777;
  if (fchmod(fd_, mode) != 0 || fstat(fd_, &made) != 0) return false;
  return made.st_uid == old.st_uid && made.st_gid == old.st_gid && (made.st_mode & 07777) == mode;
}

bool OutputFile::write(const uint8_t* data, size_t size) {
  if (!write_all(fd_, data, size)) return fail();
  written_ += size;
  // Started now, the disk writes go on while the next blocks are worked on, and the sync at
  // the end finds little left to do.
  if (way_ != Way::direct && written_ - flushing_from_ >= kWriteBackStep) {
    sync_file_range(fd_, static_cast<off_t>(flushing_from_),
                    static_cast<off_t>(written_ - flushing_from_), SYNC_FILE_RANGE_WRITE);
    flushing_from_ = written_;
  }
  return true;
}

bool OutputFile::commit() {
  if (way_ == Way::direct) {
    int fd = std::exchange(fd_, -1);
    return close(fd) == 0 || fail();
  }
  if (fsync(fd_) != 0) return fail();
  return way_ == Way::rename ? rename_into_place() : copy_into_place();
}

bool OutputFile::rename_into_place() {
  int fd = std::exchange(fd_, -1);
  if (close(fd) != 0) return fail();
  if (rename(temporary_.c_str(), target_.c_str()) != 0) return fail();
  exit_record::forget_temporary(temporary_.c_str());
  temporary_.clear();
  int folder = ::open(folder_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    fsync(folder);
    close(folder);
  }
  return true;
}

bool OutputFile::copy_into_place() {
  // From the first byte copied the temporary may be the only whole copy: nothing removes it
  // any more, not even a signal, until the old file holds all of it.
  exit_record::forget_temporary(temporary_.c_str());
  uint8_t block[kCopyBlock];
  bool touched = false;
  for (off_t at = 0;;) {
    ssize_t n = pread(fd_, block, sizeof block, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    if (n == 0) {
      if (ftruncate(target_fd_, at) != 0 || fsync(target_fd_) != 0) break;
      close(std::exchange(target_fd_, -1));
      abandon();
      return true;
    }
    touched = true;
    if (!write_all(target_fd_, block, static_cast<size_t>(n))) break;
    at += n;
  }
  error_ = errno;
  if (touched) std::swap(kept_, temporary_);
  abandon();
  return false;
}

bool OutputFile::fail() {
  error_ = errno;
  abandon();
  return false;
}

void OutputFile::abandon() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (target_fd_ >= 0) close(target_fd_);
  target_fd_ = -1;
  if (temporary_.empty()) return;
  unlink(temporary_.c_str());
  exit_record::forget_temporary(temporary_.c_str());
  temporary_.clear();
}

}  // namespace platform
