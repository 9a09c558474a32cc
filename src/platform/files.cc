#include "platform/files.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/exit_record.h"
#include "platform/terminal.h"

namespace platform {
namespace {

constexpr int kMaxLinkHops = 40;
// How much written data waits before its write-back to the disk is started.
constexpr uint64_t kWriteBackStep = 8 << 20;

// The temporary file being written, for removal on every way out, signals included.
char temp_path[PATH_MAX + 1];

void remove_temp_file() {
  if (temp_path[0] != '\0') {
    exit_record::forget_temporary(temp_path);
    unlink(temp_path);
  }
  temp_path[0] = '\0';
}

std::string folder_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string follow_links(std::string path) {
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    char target[PATH_MAX];
    ssize_t n = readlink(path.c_str(), target, sizeof target);
    if (n <= 0 || n == static_cast<ssize_t>(sizeof target)) return path;
    std::string link(target, static_cast<size_t>(n));
    path = link[0] == '/' ? link : folder_of(path) + "/" + link;
  }
  return path;
}

mode_t new_file_mode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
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
  device_ = info.st_dev;
  inode_ = info.st_ino;
  return true;
}

long InputFile::read(uint8_t* buffer, size_t size) {
  for (;;) {
    // Also after an interrupted read: the signal that interrupted it is handled here.
    terminal::service_signals();
    ssize_t n = ::read(fd_, buffer, size);
    if (n >= 0) return n;
    if (errno != EINTR) {
      error_ = errno;
      return -1;
    }
  }
}

CreateResult OutputFile::create(const std::string& name, const InputFile* input) {
  target_ = follow_links(name);
  struct stat info;
  mode_t mode = new_file_mode();
  bool replacing = stat(target_.c_str(), &info) == 0;
  if (replacing) {
    if (!S_ISREG(info.st_mode)) {
      error_ = EISDIR;
      return CreateResult::cannot_create;
    }
    if (input && input->is(info.st_dev, info.st_ino)) return CreateResult::same_as_input;
    // A file its owner made read-only is not replaced behind its back.
    if (access(target_.c_str(), W_OK) != 0) {
      error_ = errno;
      return CreateResult::cannot_create;
    }
    mode = info.st_mode & 07777;
  } else if (errno != ENOENT) {
    error_ = errno;
    return CreateResult::cannot_create;
  }
  std::string base = target_.substr(target_.rfind('/') + 1);
  std::string temp = folder_of(target_) + "/." + base + ".XXXXXX";
  if (temp.size() > PATH_MAX) {
    error_ = ENAMETOOLONG;
    return CreateResult::cannot_create;
  }
  std::memcpy(temp_path, temp.c_str(), temp.size() + 1);
  fd_ = mkostemp(temp_path, O_CLOEXEC);
  if (fd_ < 0) {
    error_ = errno;
    temp_path[0] = '\0';
    return CreateResult::cannot_create;
  }
  // Where a fatal signal's handler finds it to remove; the destructor removes it otherwise.
  if (!exit_record::add_temporary(temp_path)) {
    errno = ENAMETOOLONG;
    fail();
    return CreateResult::cannot_create;
  }
  // Keeping the owner of a replaced file is a courtesy only root can pay; failing it is fine.
  if (replacing && geteuid() == 0) (void)!fchown(fd_, info.st_uid, info.st_gid);
  if (fchmod(fd_, mode) != 0) {
    fail();
    return CreateResult::cannot_create;
  }
  return CreateResult::ok;
}

bool OutputFile::write(const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd_, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return fail();
    }
    data += n;
    size -= static_cast<size_t>(n);
    written_ += static_cast<uint64_t>(n);
  }
  // Started now, the disk writes go on while the next blocks are worked on, and the sync at
  // the end finds little left to do.
  if (written_ - flushing_from_ >= kWriteBackStep) {
    sync_file_range(fd_, static_cast<off_t>(flushing_from_),
                    static_cast<off_t>(written_ - flushing_from_), SYNC_FILE_RANGE_WRITE);
    flushing_from_ = written_;
  }
  return true;
}

bool OutputFile::commit() {
  if (fsync(fd_) != 0) return fail();
  int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) return fail();
  if (rename(temp_path, target_.c_str()) != 0) return fail();
  exit_record::forget_temporary(temp_path);
  temp_path[0] = '\0';
  int folder = ::open(folder_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    fsync(folder);
    close(folder);
  }
  return true;
}

bool OutputFile::fail() {
  error_ = errno;
  abandon();
  return false;
}

void OutputFile::abandon() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  remove_temp_file();
}

std::string describe_failure(int error) {
  switch (error) {
    case ENOSPC:
      return "il disco \xe8 pieno";
    case EDQUOT:
      return "la quota del disco \xe8 esaurita";
    case EFBIG:
      return "il file \xe8 troppo grande";
    case EIO:
      return "errore di lettura o scrittura del disco";
    case EACCES:
    case EPERM:
      return "permesso negato";
    case EROFS:
      return "il disco \xe8 di sola lettura";
    default:
      return "errore di sistema numero " + std::to_string(error);
  }
}

}  // namespace platform
