#include "files/files.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/magic.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "files/file_metadata.h"
#include "files/link_rule.h"
#include "files/retry.h"
#include "files/state_folder.h"
#include "process/exit_record.h"

namespace files {
namespace {

// How much written data waits before its write-back to the disk is started.
constexpr uint64_t kWriteBackStep = 8 << 20;
constexpr size_t kCopyBlock = 64 << 10;
// "." before the name and ".XXXXXX" after it.
constexpr size_t kSuffixLength = 6;
constexpr size_t kTemporaryDecoration = 2 + kSuffixLength;
constexpr int kTemporaryAttempts = 100;
// How many numbered names a copy may try before giving up: "name~", "name~1~", "name~2~"...
constexpr int kCopyNames = 1000;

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

// The temporary's name for a file: hidden, beside it, within the file system's name limit.
std::string temporary_pattern(const std::string& folder, const std::string& base) {
  long limit = pathconf(folder.c_str(), _PC_NAME_MAX);
  if (limit <= 0) limit = NAME_MAX;
  size_t room = static_cast<size_t>(limit) - kTemporaryDecoration;
  return folder + "/." + base.substr(0, room) + ".";
}

// Creating a name there is not allowed; any other error is the disk's or the system's.
bool folder_refuses_names(int error) {
  return error == EACCES || error == EPERM || error == EROFS;
}

// Six letters or digits for a temporary's name; guessing them gains nothing, since the name is
// only taken when it is new.
std::string random_suffix() {
  constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  uint8_t bytes[kSuffixLength];
  if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != sizeof bytes) {
    uint64_t seed = static_cast<uint64_t>(clock()) ^ (static_cast<uint64_t>(getpid()) << 20) ^
                    reinterpret_cast<uintptr_t>(&seed);
    std::memcpy(bytes, &seed, sizeof bytes);
  }
  std::string suffix;
  for (uint8_t byte : bytes) suffix += kLetters[byte % (sizeof kLetters - 1)];
  return suffix;
}

// How much of the data went: all of it, or less when a write failed (errno tells). It does not
// hear signals: the copy over an old file, which uses it, must finish once begun.
ssize_t write_some(int fd, const uint8_t* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = retry([&] { return ::write(fd, data + done, size - done); });
    if (n <= 0) {
      if (n == 0) errno = EIO;
      break;
    }
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

// Waits for room with the signals watched, as reads do: a FIFO or device whose reader stopped
// reading must not deafen the program, and a signal that ends it ends it here.
bool write_watched(process::Waiter& waiter, int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    waiter.wait_writable(fd, -1);
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// A rename that never replaces a file; where the file system cannot do that, a link.
bool take_name(const std::string& from, const std::string& to) {
  if (retry([&] {
        return renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
      }) == 0) {
    return true;
  }
  if (errno != EINVAL) return false;
  if (retry([&] { return link(from.c_str(), to.c_str()); }) != 0) return false;
  unlink(from.c_str());
  return true;
}

// The folder's entries reach the disk: by its fsync, or where it may not be read (a folder of
// mode 0730, say), by syncing the whole file system through a file in it.
bool sync_folder(const std::string& folder, int file_in_it) {
  process::Descriptor fd(
      retry([&] { return open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (!fd.valid()) return errno == EACCES && retry([&] { return syncfs(file_in_it); }) == 0;
  return retry([&] { return fsync(fd.get()); }) == 0;
}

}  // namespace

bool InputFile::open(const std::string& name) {
  fd_ = process::Descriptor(
      retry([&] { return ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); }));
  if (!fd_.valid()) return false;
  struct stat info;
  if (fstat(fd_.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    fd_.reset();
    return false;
  }
  fcntl(fd_.get(), F_SETFL, fcntl(fd_.get(), F_GETFL) & ~O_NONBLOCK);
  size_ = static_cast<uint64_t>(info.st_size);
  modified_ = info.st_mtim;
  figures_trusted_ = !is_pseudo_file_system(fd_.get());
  device_ = info.st_dev;
  inode_ = info.st_ino;
  return true;
}

long InputFile::read(uint8_t* buffer, size_t size) {
  for (;;) {
    // Waits with the signals watched: a file that blocks (the kernel's message log, say) must
    // not deafen the program, and the signal that interrupted a read is handled here.
    waiter_.wait_readable(fd_.get(), -1);
    ssize_t n = ::read(fd_.get(), buffer, size);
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
  if (fstat(fd_.get(), &now) != 0) return true;
  return static_cast<uint64_t>(now.st_size) == size_ && same_time(now.st_mtim, modified_);
}

CreateResult OutputFile::create(const std::string& name, const InputFile* input) {
  target_ = name;
  if (!resolve_links(target_)) {
    error_ = EACCES;
    return CreateResult::cannot_create;
  }
  struct stat info;
  if (stat(target_.c_str(), &info) != 0) {
    error_ = errno;
    return errno == ENOENT ? create_new() : CreateResult::cannot_create;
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

// Made as a plain create makes a file, so it gets what the umask, or the folder's default ACL,
// gives.
CreateResult OutputFile::create_new() {
  return open_temporary(folder_of(target_), 0666) ? CreateResult::ok : CreateResult::cannot_create;
}

// Renaming keeps the old file whole until the new one is complete, but only a file with no
// other names whose owner, group, attributes and mode the new one can take may be replaced
// that way; any other is overwritten in place from a complete temporary.
CreateResult OutputFile::create_replacement(const struct stat& old) {
  old_ = old;
  replacing_ = true;
  if (old.st_nlink == 1) {
    Keeping keeping = try_rename();
    if (keeping == Keeping::kept) return CreateResult::ok;
    if (keeping == Keeping::failed) return CreateResult::cannot_create;
  }
  way_ = Way::overwrite;
  // Only a folder that refuses a new name sends the temporary elsewhere: a full disk or a
  // failing one is a failure, with the old file untouched.
  if (!fd_.valid() && !open_temporary(folder_of(target_), 0600) &&
      (!folder_refuses_names(error_) || !open_temporary_for_copy())) {
    return CreateResult::cannot_create;
  }
  return open_target() ? CreateResult::ok : CreateResult::cannot_create;
}

// A temporary beside the old file, given all the old one has. When it cannot have it all, it
// stays, private again, as the copy for writing over the old file.
OutputFile::Keeping OutputFile::try_rename() {
  if (!open_temporary(folder_of(target_), 0600)) {
    return folder_refuses_names(error_) ? Keeping::cannot_keep : Keeping::failed;
  }
  Keeping keeping = file_metadata::adopt(fd_.get(), target_, old_);
  if (keeping == Keeping::cannot_keep && retry([&] { return fchmod(fd_.get(), 0600); }) != 0) {
    keeping = Keeping::failed;
  }
  if (keeping == Keeping::failed) fail();
  return keeping;
}

// The copy of a file written over in place, when the file's own folder takes no new name.
bool OutputFile::open_temporary_for_copy() {
  std::string folder = state_folder::copies();
  if (folder.empty()) {
    error_ = errno;
    return false;
  }
  return open_temporary(folder, 0600);
}

bool OutputFile::open_target() {
  target_fd_ = process::Descriptor(
      retry([&] { return ::open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC); }));
  return target_fd_.valid() || fail();
}

CreateResult OutputFile::open_device(const struct stat& info) {
  // Without blocking, a FIFO nobody reads is refused at once instead of hanging here.
  fd_ = process::Descriptor(
      retry([&] { return ::open(target_.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); }));
  if (!fd_.valid()) {
    error_ = errno;
    return CreateResult::cannot_create;
  }
  // Written as a file, a terminal would go around the screen the console keeps.
  if (S_ISCHR(info.st_mode) && isatty(fd_.get())) {
    errno = EPERM;
    fail();
    return CreateResult::cannot_create;
  }
  // It stays without blocking, so that each write waits for room with the signals watched.
  way_ = Way::direct;
  return CreateResult::ok;
}

bool OutputFile::open_temporary(const std::string& folder, mode_t mode) {
  std::string pattern = temporary_pattern(folder, base_of(target_));
  if (pattern.size() >= PATH_MAX) {
    error_ = ENAMETOOLONG;
    return false;
  }
  std::string path;
  for (int attempt = 0; attempt < kTemporaryAttempts && !fd_.valid(); ++attempt) {
    path = pattern + random_suffix();
    fd_ = process::Descriptor(retry([&] {
      return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
    }));
    if (!fd_.valid() && errno != EEXIST) break;
  }
  if (!fd_.valid()) {
    error_ = errno;
    return false;
  }
  if (!process::exit_record::add_temporary(path.c_str()).ok()) {
    unlink(path.c_str());
    fd_.reset();
    error_ = EMFILE;
    return false;
  }
  temporary_ = std::move(path);
  return true;
}

bool OutputFile::write(const uint8_t* data, size_t size) {
  if (!write_watched(waiter_, fd_.get(), data, size)) return fail();
  written_ += size;
  // Started now, the disk writes go on while the next blocks are worked on, and the sync at
  // the end finds little left to do.
  if (way_ != Way::direct && written_ - flushing_from_ >= kWriteBackStep) {
    sync_file_range(fd_.get(), static_cast<off_t>(flushing_from_),
                    static_cast<off_t>(written_ - flushing_from_), SYNC_FILE_RANGE_WRITE);
    flushing_from_ = written_;
  }
  return true;
}

bool OutputFile::commit() {
  // A device may say only when closed that it could not take what it was given.
  if (way_ == Way::direct) return fd_.close().ok() || fail();
  if (way_ == Way::rename && replacing_) {
    // Again now that the data is written, which dropped any set-id bits and capabilities.
    Keeping keeping = file_metadata::adopt(fd_.get(), target_, old_);
    if (keeping == Keeping::failed) return fail();
    if (keeping == Keeping::cannot_keep && !open_target()) return false;
    if (keeping == Keeping::cannot_keep) way_ = Way::overwrite;
  }
  if (retry([&] { return fsync(fd_.get()); }) != 0) return fail();
  return way_ == Way::rename ? rename_into_place() : copy_into_place();
}

bool OutputFile::rename_into_place() {
  if (retry([&] { return rename(temporary_.c_str(), target_.c_str()); }) != 0) {
    // A mount point (a file bound over another) takes no new name but may be written.
    if (errno != EBUSY || !open_target()) return fail();
    way_ = Way::overwrite;
    return copy_into_place();
  }
  process::exit_record::forget_temporary(temporary_.c_str());
  temporary_.clear();
  if (!sync_folder(folder_of(target_), fd_.get())) return fail_leaving(Remains::new_unsynced);
  // The data is on the disk since the fsync: closing has nothing left to report.
  abandon();
  return true;
}

// The old file is touched only once its whole new content is in a file of its own under a
// name a user can find, and both are on the disk. That copy goes only once the old file holds
// all of it, on the disk too.
bool OutputFile::copy_into_place() {
  if (!publish_copy()) return fail();
  if (!sync_folder(folder_of(kept_), fd_.get())) return fail_leaving(Remains::old_and_copy);
  uint8_t block[kCopyBlock];
  bool touched = false;
  for (off_t at = 0;;) {
    ssize_t n = retry([&] { return pread(fd_.get(), block, sizeof block, at); });
    if (n < 0) break;
    if (n == 0) return finish_copy(at);
    ssize_t written = write_some(target_fd_.get(), block, static_cast<size_t>(n));
    touched = touched || written > 0;
    if (written != n) break;
    at += n;
  }
  return fail_leaving(touched ? Remains::damaged_and_copy : Remains::old_and_copy);
}

bool OutputFile::finish_copy(off_t size) {
  if (retry([&] { return ftruncate(target_fd_.get(), size); }) != 0 || !restore_mode() ||
      retry([&] { return fsync(target_fd_.get()); }) != 0) {
    return fail_leaving(Remains::damaged_and_copy);
  }
  if (retry([&] { return unlink(kept_.c_str()); }) != 0) return fail_leaving(Remains::new_and_copy);
  kept_.clear();
  abandon();
  return true;
}

// The temporary takes a name made from the output's, as an editor's backup has, without ever
// taking one that exists: from then on no signal removes it.
bool OutputFile::publish_copy() {
  std::string folder = folder_of(temporary_);
  long limit = pathconf(folder.c_str(), _PC_NAME_MAX);
  size_t room = static_cast<size_t>(limit > 0 ? limit : NAME_MAX);
  for (int number = 0; number < kCopyNames; ++number) {
    std::string suffix(1, '~');
    if (number > 0) suffix.append(std::to_string(number)).push_back('~');
    std::string name = folder + "/" + base_of(target_).substr(0, room - suffix.size()) + suffix;
    if (take_name(temporary_, name)) {
      process::exit_record::forget_temporary(temporary_.c_str());
      temporary_.clear();
      kept_ = std::move(name);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

// Writing drops the set-id bits of a file; its owner, or root, may give them back.
bool OutputFile::restore_mode() {
  struct stat now;
  if (fstat(target_fd_.get(), &now) != 0) return false;
  mode_t mode = old_.st_mode & 07777;
  if ((now.st_mode & 07777) == mode) return true;
  if (now.st_uid != geteuid() && geteuid() != 0) return true;
  return retry([&] { return fchmod(target_fd_.get(), mode); }) == 0;
}

bool OutputFile::fail() {
  error_ = errno;
  abandon();
  return false;
}

bool OutputFile::fail_leaving(Remains remains) {
  remains_ = remains;
  return fail();
}

void OutputFile::abandon() {
  fd_.reset();
  target_fd_.reset();
  if (temporary_.empty()) return;
  unlink(temporary_.c_str());
  process::exit_record::forget_temporary(temporary_.c_str());
  temporary_.clear();
}

}  // namespace files
