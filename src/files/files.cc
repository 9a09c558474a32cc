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

#include "files/calls.h"
#include "files/file_metadata.h"
#include "files/names.h"
#include "files/retry.h"
#include "files/state_folder.h"
#include "files/walk.h"
#include "process/exit_record.h"

namespace files {
namespace {

using process::Outcome;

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

// Whether the file system holding `fd` is of one of these types; a failure of fstatfs when it
// cannot be told (errno says why).
template <size_t N>
process::Result<bool> file_system_among(int fd, const long (&types)[N]) {
  struct statfs info;
  if (retry([&] { return fstatfs(fd, &info); }) != 0) return {false, Outcome::failed("fstatfs")};
  for (long type : types) {
    if (info.f_type == type) return {true, Outcome::worked()};
  }
  return {false, Outcome::worked()};
}

bool same_time(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The longest name the folder takes.
size_t name_limit(int folder) {
  long limit = fpathconf(folder, _PC_NAME_MAX);
  return static_cast<size_t>(limit > 0 ? limit : NAME_MAX);
}

// The temporary's name for a file: hidden, beside it, within the file system's name limit.
std::string temporary_prefix(int folder, const std::string& base) {
  std::string prefix(1, '.');
  prefix.append(base, 0, name_limit(folder) - kTemporaryDecoration).push_back('.');
  return prefix;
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

// How much of the data went: all of it, or less when a write failed (the outcome says why). It
// does not hear signals: the copy over an old file, which uses it, must finish once begun.
process::Result<size_t> write_some(int fd, const uint8_t* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = retry([&] { return ::write(fd, data + done, size - done); });
    if (n <= 0) return {done, Outcome::failed("write", n == 0 ? EIO : errno)};
    done += static_cast<size_t>(n);
  }
  return {done, Outcome::worked()};
}

// Waits for room with the signals watched, as reads do: a FIFO or device whose reader stopped
// reading must not deafen the program, and a signal that ends it ends it here.
Outcome write_watched(process::Waiter& waiter, int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    waiter.wait_writable(fd, -1);
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return Outcome::failed("write", n == 0 ? EIO : errno);
    data += n;
    size -= static_cast<size_t>(n);
  }
  return Outcome::worked();
}

// The file systems that may have neither a rename that never replaces nor hard links, and
// keep no owners or modes either, so that anyone who may add a name there may write every file:
// FAT and exFAT, in the kernel or through FUSE (whose file systems all tell the same type).
constexpr long kOwnerlessFileSystems[] = {MSDOS_SUPER_MAGIC, EXFAT_SUPER_MAGIC, FUSE_SUPER_MAGIC};

// On such a file system the name is taken when it is seen free; anywhere else, where other
// users' files may stand, a taken name is never risked.
Outcome rename_if_free(int folder, const std::string& from, const std::string& to) {
  int refused = errno;
  process::Result<bool> ownerless = file_system_among(folder, kOwnerlessFileSystems);
  if (!ownerless.ok()) return ownerless.outcome;
  if (!ownerless.value) return Outcome::failed("linkat", refused);
  struct stat info;
  if (retry([&] { return fstatat(folder, to.c_str(), &info, AT_SYMLINK_NOFOLLOW); }) == 0) {
    return Outcome::failed("renameat2", EEXIST);
  }
  if (errno != ENOENT) return Outcome::failed("fstatat");
  if (retry([&] { return renameat(folder, from.c_str(), folder, to.c_str()); }) != 0) {
    return Outcome::failed("renameat");
  }
  return Outcome::worked();
}

// The copy's name for a file, the numbered one after "name~", within the name limit `room`.
std::string copy_name(const std::string& base, size_t room, int number) {
  std::string suffix(1, '~');
  if (number > 0) suffix.append(std::to_string(number)).push_back('~');
  return base.substr(0, room - suffix.size()) + suffix;
}

// A rename that never replaces a file; where the file system cannot do that, a link.
Outcome take_name(int folder, const std::string& from, const std::string& to) {
  if (retry([&] {
        return renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE);
      }) == 0) {
    return Outcome::worked();
  }
  if (errno != EINVAL) return Outcome::failed("renameat2");
  if (retry([&] { return linkat(folder, from.c_str(), folder, to.c_str(), 0); }) != 0) {
    if (file_system_cannot(errno)) return rename_if_free(folder, from, to);
    return Outcome::failed("linkat");
  }
  if (retry([&] { return unlinkat(folder, from.c_str(), 0); }) == 0) return Outcome::worked();
  // The hidden name stays the temporary, which is then still removed or named; the visible one
  // goes, as far as it can.
  Outcome failed = Outcome::failed("unlinkat");
  if (retry([&] { return unlinkat(folder, to.c_str(), 0); }) != 0) {
    return Outcome::failed("unlinkat");
  }
  return failed;
}

}  // namespace

Outcome InputFile::open(const std::string& name) {
  process::Result<Place> place = walk(name);
  if (!place.ok()) return place.outcome;
  if (!place.value.object.valid()) {
    return Outcome::failed(place.value.named_as_folder ? kNamedAsFolder : "open", ENOENT);
  }
  process::Result<process::Descriptor> opened =
      reopen(place.value, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!opened.ok()) return opened.outcome;
  process::Descriptor fd = std::move(opened.value);
  struct stat info;
  if (Outcome status = status_of(fd.get(), info); !status.ok()) return status;
  if (!S_ISREG(info.st_mode))
    return Outcome::failed("open", S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
  int flags = fcntl(fd.get(), F_GETFL);
  if (flags < 0 || fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return Outcome::failed("fcntl");
  }
  // The figures of proc, sysfs and their kind are the kernel's make-believe.
  process::Result<bool> pseudo = file_system_among(fd.get(), kPseudoFileSystems);
  if (!pseudo.ok()) return pseudo.outcome;
  fd_ = std::move(fd);
  size_ = static_cast<uint64_t>(info.st_size);
  modified_ = info.st_mtim;
  figures_trusted_ = !pseudo.value;
  device_ = info.st_dev;
  inode_ = info.st_ino;
  return Outcome::worked();
}

process::Result<size_t> InputFile::read(uint8_t* buffer, size_t size) {
  for (;;) {
    // Waits with the signals watched: a file that blocks (the kernel's message log, say) must
    // not deafen the program, and the signal that interrupted a read is handled here.
    waiter_.wait_readable(fd_.get(), -1);
    ssize_t n = ::read(fd_.get(), buffer, size);
    if (n >= 0) {
      read_ += static_cast<uint64_t>(n);
      return {static_cast<size_t>(n), Outcome::worked()};
    }
    if (errno != EINTR) return {0, Outcome::failed("read")};
  }
}

process::Result<bool> InputFile::unchanged() const {
  if (!figures_trusted_) return {true, Outcome::worked()};
  if (read_ < size_) return {false, Outcome::worked()};
  struct stat now;
  // Figures that cannot be read again prove nothing: that is a failed read.
  if (Outcome status = status_of(fd_.get(), now); !status.ok()) return {false, status};
  bool same = static_cast<uint64_t>(now.st_size) == size_ && same_time(now.st_mtim, modified_);
  return {same, Outcome::worked()};
}

process::Result<Created> OutputFile::create(const std::string& name, const InputFile* input) {
  process::Result<Place> place = walk(name);
  if (!place.ok()) return {Created::ready, place.outcome};
  place_ = std::move(place.value);
  if (!place_.object.valid()) {
    // "out/" names a folder, which no file is made for.
    if (place_.named_as_folder) return {Created::ready, Outcome::failed(kNamedAsFolder, EISDIR)};
    return {Created::ready, create_new()};
  }
  struct stat info;
  if (Outcome status = status_of(place_.object.get(), info); !status.ok()) {
    return {Created::ready, status};
  }
  bool device = S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode);
  if (!device && !S_ISREG(info.st_mode)) return {Created::ready, Outcome::failed("open", EISDIR)};
  if (input && input->is(info.st_dev, info.st_ino)) {
    return {Created::same_as_input, Outcome::worked()};
  }
  if (Outcome rule = may_write(place_, info); !rule.ok()) return {Created::ready, rule};
  if (device) return {Created::ready, open_device(info)};
  if (Outcome may = may_replace(); !may.ok()) return {Created::ready, may};
  return {Created::ready, create_replacement(info)};
}

// A file its owner made read-only is not replaced behind its back: asked when the output is
// made, and again when the writing starts, as the owner may have changed it meanwhile.
Outcome OutputFile::may_replace() const {
  if (retry([&] { return faccessat(place_.object.get(), "", W_OK, AT_EACCESS | AT_EMPTY_PATH); }) !=
      0) {
    return Outcome::failed("faccessat");
  }
  return Outcome::worked();
}

// Made as a plain create makes a file, so it gets what the umask, or the folder's default ACL,
// gives.
Outcome OutputFile::create_new() {
  return open_temporary(place_.folder.get(), place_.folder_path, 0666);
}

// Renaming keeps the old file whole until the new one is complete, but only a file with no
// other names whose owner, group, attributes and mode the new one can take may be replaced
// that way; any other is overwritten in place from a complete temporary. The temporary beside
// it gets the old file's owner and group now and stays private; the rest comes once the data is
// whole. When it cannot have them, it is the copy for writing over the old file.
Outcome OutputFile::create_replacement(const struct stat& old) {
  replacing_ = true;
  Outcome beside = open_temporary(place_.folder.get(), place_.folder_path, 0600);
  if (beside.ok() && old.st_nlink == 1) {
    process::Result<Keeping> owner = take_owner(fd_.get(), old);
    if (!owner.ok()) return fail(owner.outcome);
    if (owner.value == Keeping::kept) return Outcome::worked();
  }
  way_ = Way::overwrite;
  // Only a folder that refuses a new name sends the temporary elsewhere: a full disk or a
  // failing one is a failure, with the old file untouched. So does a folder where every name
  // the copy could take is taken, by anyone: that stops no write.
  if (!beside.ok()) {
    if (!folder_refuses_names(beside.error())) return beside;
    if (Outcome copy = open_temporary_for_copy(); !copy.ok()) return copy;
  } else {
    process::Result<bool> free = copy_name_free();
    if (!free.ok()) return fail(free.outcome);
    if (!free.value) {
      if (Outcome moved = move_temporary_to_state_folder(); !moved.ok()) return fail(moved);
    }
  }
  return open_target();
}

// The copy of a file written over in place, when the file's own folder takes no new name.
Outcome OutputFile::open_temporary_for_copy() {
  process::Result<StateFolder> folder = open_state_folder();
  if (!folder.ok()) return folder.outcome;
  copies_ = std::move(folder.value.fd);
  copies_path_ = std::move(folder.value.path);
  return open_temporary(copies_.get(), copies_path_, 0600);
}

// The temporary beside the file goes to the state folder, with what it holds so far.
Outcome OutputFile::move_temporary_to_state_folder() {
  process::Descriptor beside = std::move(fd_);
  int folder = place_.folder.get();
  if (retry([&] { return unlinkat(folder, temporary_.c_str(), 0); }) != 0) {
    Outcome why = Outcome::failed("unlinkat");
    leave_temporary(joined(place_.folder_path, temporary_));
    return why;
  }
  process::forget_temporary(folder, temporary_.c_str());
  temporary_.clear();
  if (Outcome made = open_temporary_for_copy(); !made.ok()) return made;
  uint8_t block[kCopyBlock];
  for (off_t at = 0;;) {
    ssize_t n = retry([&] { return pread(beside.get(), block, sizeof block, at); });
    if (n < 0) return Outcome::failed("pread");
    // On the disk before the old file is touched, as the content beside it was.
    if (n == 0) return at == 0 ? Outcome::worked() : fsync_of(fd_.get());
    // A long copy: the signals that end the program are heard meanwhile.
    if (Outcome wrote = write_watched(waiter_, fd_.get(), block, static_cast<size_t>(n));
        !wrote.ok()) {
      return wrote;
    }
    at += n;
  }
}

// Opened by its name in its folder, and only when that is still the file the name led to.
Outcome OutputFile::open_target() {
  process::Result<process::Descriptor> opened = reopen(place_, O_WRONLY | O_NOCTTY);
  if (!opened.ok()) return fail(opened.outcome);
  target_fd_ = std::move(opened.value);
  return Outcome::worked();
}

Outcome OutputFile::open_device(const struct stat& info) {
  // Without blocking, a FIFO nobody reads is refused at once instead of hanging here.
  process::Result<process::Descriptor> opened = reopen(place_, O_WRONLY | O_NONBLOCK | O_NOCTTY);
  if (!opened.ok()) return opened.outcome;
  fd_ = std::move(opened.value);
  // Written as a file, a terminal would go around the screen the console keeps.
  if (S_ISCHR(info.st_mode) && isatty(fd_.get())) return fail(Outcome::failed("open", EPERM));
  // It stays without blocking, so that each write waits for room with the signals watched.
  way_ = Way::direct;
  return Outcome::worked();
}

Outcome OutputFile::open_temporary(int folder, const std::string& folder_path, mode_t mode) {
  std::string prefix = temporary_prefix(folder, place_.base);
  if (folder_path.size() + 1 + prefix.size() + kSuffixLength >= PATH_MAX) {
    return Outcome::failed("open", ENAMETOOLONG);
  }
  std::string name;
  for (int attempt = 0; attempt < kTemporaryAttempts && !fd_.valid(); ++attempt) {
    name = prefix + random_suffix();
    fd_ = process::Descriptor(retry([&] {
      return openat(folder, name.c_str(),
                    O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode);
    }));
    if (!fd_.valid() && errno != EEXIST) break;
  }
  if (!fd_.valid()) return Outcome::failed("open");
  if (Outcome full = process::add_temporary(folder, name.c_str()); !full.ok()) {
    if (retry([&] { return unlinkat(folder, name.c_str(), 0); }) != 0) {
      leave_temporary(joined(folder_path, name));
    }
    fd_.reset();
    return full;
  }
  temporary_ = std::move(name);
  return Outcome::worked();
}

// Whether the user may write the old file is decided now, not when the output was made: its
// owner may have taken that away at the prompt before the work.
Outcome OutputFile::start_writing() {
  if (replacing_) {
    if (Outcome may = may_replace(); !may.ok()) return fail(may);
  }
  started_ = true;
  return Outcome::worked();
}

Outcome OutputFile::write(const uint8_t* data, size_t size) {
  if (!started_) {
    if (Outcome start = start_writing(); !start.ok()) return start;
  }
  if (Outcome wrote = write_watched(waiter_, fd_.get(), data, size); !wrote.ok()) {
    return fail(wrote);
  }
  written_ += size;
  // Started now, the disk writes go on while the next blocks are worked on, and the sync at
  // the end finds little left to do. Only a hint: the fsync at the end says what failed.
  if (way_ != Way::direct && written_ - flushing_from_ >= kWriteBackStep) {
    if (sync_file_range(fd_.get(), static_cast<off_t>(flushing_from_),
                        static_cast<off_t>(written_ - flushing_from_),
                        SYNC_FILE_RANGE_WRITE) == 0) {
      flushing_from_ = written_;
    }
  }
  return Outcome::worked();
}

Outcome OutputFile::commit() {
  // A device may say only when closed that it could not take what it was given.
  if (way_ == Way::direct) {
    Outcome closed = fd_.close();
    return closed.ok() ? closed : fail(closed);
  }
  if (!started_) {
    if (Outcome start = start_writing(); !start.ok()) return start;
  }
  if (Outcome synced = fsync_of(fd_.get()); !synced.ok()) return fail(synced);
  if (way_ == Way::rename && replacing_) {
    if (Outcome given = give_all(); !given.ok()) return given;
  }
  return way_ == Way::rename ? rename_into_place() : copy_into_place();
}

// Once the data is whole and on the disk, the temporary gets all the old file has now, set-id
// bits last, and that reaches the disk too; or, when it cannot, private again, it becomes the
// copy for writing over the old file.
Outcome OutputFile::give_all() {
  if (Outcome held = hold_old_file(); !held.ok()) return fail(held);
  process::Result<Adoption> adoption = adopt_metadata(fd_.get(), old_file());
  if (!adoption.ok()) return fail(adoption.outcome);
  if (adoption.value.keeping == Keeping::kept) {
    withheld_ = adoption.value.withheld;
    struct stat made;
    if (Outcome status = status_of(fd_.get(), made); !status.ok()) return fail(status);
    given_mode_ = made.st_mode & 07777;
    Outcome synced = fsync_of(fd_.get());
    return synced.ok() ? synced : fail(synced);
  }
  if (retry([&] { return fchmod(fd_.get(), 0600); }) != 0) return fail(Outcome::failed("fchmod"));
  way_ = Way::overwrite;
  return open_target();
}

// The old file's status must still be read after the rename, which some FUSE file systems
// (exfat-fuse, ntfs-3g) refuse through an O_PATH descriptor once the file has lost its last
// name: they answer an open one. Where the writer may not read it, or its name no longer leads
// to it, the walk's O_PATH one does.
Outcome OutputFile::hold_old_file() {
  process::Result<process::Descriptor> opened = reopen(place_, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (opened.ok()) {
    old_fd_ = std::move(opened.value);
    return Outcome::worked();
  }
  int error = opened.outcome.error();
  bool elsewhere = error == ESTALE || error == ENOENT || error == ELOOP || error == ENXIO;
  return error == EACCES || error == EPERM || elsewhere ? Outcome::worked() : opened.outcome;
}

int OutputFile::old_file() const {
  return old_fd_.valid() ? old_fd_.get() : place_.object.get();
}

Outcome OutputFile::rename_into_place() {
  int folder = place_.folder.get();
  if (retry([&] { return renameat(folder, temporary_.c_str(), folder, place_.base.c_str()); }) !=
      0) {
    // A mount point (a file bound over another) takes no new name but may be written.
    if (errno != EBUSY) return fail(Outcome::failed("renameat"));
    if (Outcome target = open_target(); !target.ok()) return target;
    way_ = Way::overwrite;
    return copy_into_place();
  }
  process::forget_temporary(folder, temporary_.c_str());
  temporary_.clear();
  if (replacing_) {
    if (Outcome late = follow_late_mode(); !late.ok()) {
      return fail_leaving(Remains::new_unsynced, late);
    }
  }
  if (Outcome synced = sync_folder(folder, fd_.get()); !synced.ok()) {
    return fail_leaving(Remains::new_unsynced, synced);
  }
  // The data is on the disk since the fsync: closing has nothing left to report.
  abandon();
  return Outcome::worked();
}

// A mode the old file was given between the moment the new file took it and the rename is the
// one the new file gets too: once the name is the new file's, every change goes to that.
Outcome OutputFile::follow_late_mode() {
  struct stat old;
  struct stat made;
  if (Outcome status = status_of(old_file(), old); !status.ok()) {
    // The file system lost the old file with its name: no later mode of it can be known.
    return status.error() == ENOENT ? Outcome::worked() : status;
  }
  if (Outcome status = status_of(fd_.get(), made); !status.ok()) return status;
  // A mode changed on the new file itself is the user's, and stays.
  mode_t mode = mode_for_new_content(old);
  if ((made.st_mode & 07777) != given_mode_ || mode == given_mode_) return Outcome::worked();
  if (retry([&] { return fchmod(fd_.get(), mode); }) != 0) return Outcome::failed("fchmod");
  return fsync_of(fd_.get());
}

// The old file is touched only once its whole new content is in a file of its own under a
// name a user can find, and both are on the disk. That copy goes only once the old file holds
// all of it, on the disk too.
Outcome OutputFile::copy_into_place() {
  if (Outcome published = publish_copy(); !published.ok()) return fail(published);
  if (Outcome named = read_copy_by_name(); !named.ok()) {
    return fail_leaving(Remains::old_and_copy, named);
  }
  if (Outcome synced = sync_folder(temporary_folder(), fd_.get()); !synced.ok()) {
    return fail_leaving(Remains::old_and_copy, synced);
  }
  struct stat before;
  if (Outcome status = status_of(target_fd_.get(), before); !status.ok()) {
    return fail_leaving(Remains::old_and_copy, status);
  }
  // Before the room is reserved, which takes a capability off as a write does.
  process::Result<bool> withheld = withhold_privileges(target_fd_.get(), before);
  if (!withheld.ok()) return fail_leaving(Remains::old_and_copy, withheld.outcome);
  withheld_ = withheld.value;
  if (Outcome room = reserve_room(before); !room.ok()) return room;
  // Signals wait for the copy: stopped half way, it would leave the old file damaged.
  process::begin_overwrite();
  Outcome done = write_over_old();
  if (done.ok()) done = finish_copy(before);
  process::end_overwrite();
  return done;
}

// fusefat reads a file renamed while open as what its old name now holds: nothing. The copy is
// read through a descriptor opened by its new name, once its status shows it is the same file.
Outcome OutputFile::read_copy_by_name() {
  process::Descriptor named(retry([&] {
    return openat(temporary_folder(), kept_name_.c_str(),
                  O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  }));
  if (!named.valid()) return Outcome::failed("open");
  struct stat found;
  struct stat written;
  if (Outcome status = status_of(named.get(), found); !status.ok()) return status;
  if (Outcome status = status_of(fd_.get(), written); !status.ok()) return status;
  if (found.st_dev != written.st_dev || found.st_ino != written.st_ino) {
    return Outcome::failed("open", ESTALE);
  }
  fd_ = std::move(named);
  return Outcome::worked();
}

// The room the new content needs, taken before the old file is touched, so that a full disk
// cannot stop the copy half way. A file system that cannot reserve goes on as it can; on a
// copy-on-write one a reservation promises nothing, and the copy is kept until the end anyway.
Outcome OutputFile::reserve_room(const struct stat& before) {
  if (written_ == 0) return Outcome::worked();
  if (retry([&] {
        return fallocate(target_fd_.get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(written_));
      }) == 0) {
    return Outcome::worked();
  }
  if (errno == EOPNOTSUPP || errno == ENOSYS) return Outcome::worked();
  Outcome refused = Outcome::failed("fallocate");
  // What was reserved beyond the old end is given back; the old content was never touched.
  if (retry([&] { return ftruncate(target_fd_.get(), before.st_size); }) != 0 ||
      retry([&] { return unlinkat(temporary_folder(), kept_name_.c_str(), 0); }) != 0) {
    return fail_leaving(Remains::old_and_copy, refused);
  }
  kept_.clear();
  kept_name_.clear();
  return fail(refused);
}

Outcome OutputFile::write_over_old() {
  uint8_t block[kCopyBlock];
  bool touched = false;
  for (off_t at = 0;;) {
    ssize_t n = retry([&] { return pread(fd_.get(), block, sizeof block, at); });
    if (n < 0) {
      return fail_leaving(touched ? Remains::damaged_and_copy : Remains::old_and_copy,
                          Outcome::failed("pread"));
    }
    if (n == 0) return Outcome::worked();
    process::Result<size_t> written = write_some(target_fd_.get(), block, static_cast<size_t>(n));
    touched = touched || written.value > 0;
    if (!written.ok()) {
      return fail_leaving(touched ? Remains::damaged_and_copy : Remains::old_and_copy,
                          written.outcome);
    }
    at += n;
  }
}

Outcome OutputFile::finish_copy(const struct stat& before) {
  off_t size = static_cast<off_t>(written_);
  struct stat now;
  Outcome done = status_of(target_fd_.get(), now);
  // fusefat refuses a truncate to the size a file has, or more.
  if (done.ok() && now.st_size != size) {
    done = retry([&] { return ftruncate(target_fd_.get(), size); }) == 0
               ? Outcome::worked()
               : Outcome::failed("ftruncate");
  }
  if (done.ok()) done = restore_mode(before);
  if (done.ok()) done = fsync_of(target_fd_.get());
  if (!done.ok()) return fail_leaving(Remains::damaged_and_copy, done);
  if (retry([&] { return unlinkat(temporary_folder(), kept_name_.c_str(), 0); }) != 0) {
    return fail_leaving(Remains::new_and_copy, Outcome::failed("unlinkat"));
  }
  kept_.clear();
  kept_name_.clear();
  abandon();
  return Outcome::worked();
}

// The temporary takes a name made from the output's, as an editor's backup has, without ever
// taking one that exists: from then on no signal removes it. Names taken beside the file since
// it was made send it to the state folder.
Outcome OutputFile::publish_copy() {
  Outcome named = name_copy();
  if (named.ok() || named.error() != EEXIST || copies_.valid()) return named;
  if (Outcome moved = move_temporary_to_state_folder(); !moved.ok()) return moved;
  return name_copy();
}

// Whether a name the copy may take beside the file is free now.
process::Result<bool> OutputFile::copy_name_free() const {
  int folder = place_.folder.get();
  size_t room = name_limit(folder);
  for (int number = 0; number < kCopyNames; ++number) {
    std::string name = copy_name(place_.base, room, number);
    struct stat info;
    if (retry([&] { return fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW); }) != 0) {
      if (errno == ENOENT) return {true, Outcome::worked()};
      return {false, Outcome::failed("fstatat")};
    }
  }
  return {false, Outcome::worked()};
}

Outcome OutputFile::name_copy() {
  int folder = temporary_folder();
  size_t room = name_limit(folder);
  for (int number = 0; number < kCopyNames; ++number) {
    std::string name = copy_name(place_.base, room, number);
    Outcome taken = take_name(folder, temporary_, name);
    if (taken.ok()) {
      process::forget_temporary(folder, temporary_.c_str());
      temporary_.clear();
      kept_ = joined(temporary_folder_path(), name);
      kept_name_ = std::move(name);
      return taken;
    }
    if (taken.error() != EEXIST) return taken;
  }
  return Outcome::failed("renameat2", EEXIST);
}

// Writing dropped the set-id bits of the writer's own file; the writer gives them back, as they
// were just before the copy began. A mode changed during the copy is left as it is now, and
// another user's file never gets back bits the kernel or withhold_privileges() took.
Outcome OutputFile::restore_mode(const struct stat& before) {
  struct stat now;
  if (Outcome status = status_of(target_fd_.get(), now); !status.ok()) return status;
  mode_t mode = before.st_mode & 07777;
  if ((now.st_mode & 07777) == mode || (now.st_mode & 0777) != (mode & 0777)) {
    return Outcome::worked();
  }
  if (!may_carry_privileges(now)) return Outcome::worked();
  if (retry([&] { return fchmod(target_fd_.get(), mode); }) != 0) return Outcome::failed("fchmod");
  return Outcome::worked();
}

int OutputFile::temporary_folder() const {
  return copies_.valid() ? copies_.get() : place_.folder.get();
}

const std::string& OutputFile::temporary_folder_path() const {
  return copies_.valid() ? copies_path_ : place_.folder_path;
}

Outcome OutputFile::fail(Outcome why) {
  abandon();
  return why;
}

Outcome OutputFile::fail_leaving(Remains remains, Outcome why) {
  remains_ = remains;
  return fail(why);
}

// The unlink that just failed leaves the temporary at `path`, which what is left names.
void OutputFile::leave_temporary(std::string path) {
  removal_ = Outcome::failed("unlinkat");
  remains_ = Remains::old_and_temporary;
  kept_ = std::move(path);
}

// A temporary that cannot be removed is named in what is left, unless a copy already is.
void OutputFile::abandon() {
  fd_.reset();
  target_fd_.reset();
  old_fd_.reset();
  if (temporary_.empty()) return;
  int folder = temporary_folder();
  if (retry([&] { return unlinkat(folder, temporary_.c_str(), 0); }) != 0 && errno != ENOENT &&
      remains_ == Remains::old_file) {
    leave_temporary(joined(temporary_folder_path(), temporary_));
  }
  process::forget_temporary(folder, temporary_.c_str());
  temporary_.clear();
}

}  // namespace files
