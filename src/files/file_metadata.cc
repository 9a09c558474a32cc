#include "files/file_metadata.h"

#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "files/retry.h"

namespace files::file_metadata {
namespace {

// Refusals that mean the user may not give this, not that something failed.
bool refused(int error) {
  return error == EPERM || error == EACCES || error == EOPNOTSUPP;
}

Keeping shortfall() {
  return refused(errno) ? Keeping::cannot_keep : Keeping::failed;
}

// The attribute calls take no O_PATH descriptor: the process's own link to it names that very
// file, whatever its name leads to now.
std::string path_of(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

// The names, NUL-separated as the kernel gives them, split; false with errno on failure.
template <typename List>
bool names_from(List list, std::vector<std::string>& names) {
  std::string all;
  for (;;) {
    ssize_t size = retry([&] { return list(nullptr, 0); });
    if (size < 0) return errno == EOPNOTSUPP;  // a file system without attributes has none
    all.resize(static_cast<size_t>(size));
    size = retry([&] { return list(all.data(), all.size()); });
    if (size >= 0) {
      all.resize(static_cast<size_t>(size));
      break;
    }
    if (errno != ERANGE) return false;  // it grew meanwhile: asked again
  }
  for (size_t at = 0; at < all.size();) {
    size_t end = all.find('\0', at);
    if (end == std::string::npos) end = all.size();
    names.push_back(all.substr(at, end - at));
    at = end + 1;
  }
  return true;
}

bool value_of(const std::string& path, const std::string& name, std::string& value) {
  for (;;) {
    ssize_t size = retry([&] { return getxattr(path.c_str(), name.c_str(), nullptr, 0); });
    if (size < 0) return false;
    value.resize(static_cast<size_t>(size));
    size = retry([&] { return getxattr(path.c_str(), name.c_str(), value.data(), value.size()); });
    if (size >= 0) {
      value.resize(static_cast<size_t>(size));
      return true;
    }
    if (errno != ERANGE) return false;
  }
}

// The new file loses the attributes the old one lacks (a folder's default ACL gave it one,
// say) and gets every one the old one has.
Keeping copy_attributes(int fd, int old_fd) {
  std::string old_path = path_of(old_fd);
  std::vector<std::string> wanted;
  std::vector<std::string> present;
  if (!names_from([&](char* list, size_t size) { return listxattr(old_path.c_str(), list, size); },
                  wanted) ||
      !names_from([&](char* list, size_t size) { return flistxattr(fd, list, size); }, present)) {
    return Keeping::failed;
  }
  for (const std::string& name : present) {
    if (std::find(wanted.begin(), wanted.end(), name) != wanted.end()) continue;
    if (retry([&] { return fremovexattr(fd, name.c_str()); }) != 0 && errno != ENODATA) {
      return shortfall();
    }
  }
  for (const std::string& name : wanted) {
    std::string value;
    if (!value_of(old_path, name, value)) {
      if (errno == ENODATA) continue;  // removed meanwhile
      return shortfall();
    }
    if (retry([&] { return fsetxattr(fd, name.c_str(), value.data(), value.size(), 0); }) != 0) {
      return shortfall();
    }
  }
  return Keeping::kept;
}

bool status_of(int fd, struct stat& info) {
  return retry([&] { return fstat(fd, &info); }) == 0;
}

}  // namespace

Keeping take_owner(int fd, const struct stat& old) {
  struct stat made;
  if (!status_of(fd, made)) return Keeping::failed;
  // Changing the owner is for root; a group the user belongs to is theirs to give. Changing
  // either drops set-id bits and capabilities, so it comes before them, and only when needed.
  if (made.st_uid == old.st_uid && made.st_gid == old.st_gid) return Keeping::kept;
  if (retry([&] { return fchown(fd, old.st_uid, old.st_gid); }) == 0) return Keeping::kept;
  return errno == EPERM || errno == EINVAL ? Keeping::cannot_keep : Keeping::failed;
}

Keeping adopt(int fd, int old_fd) {
  struct stat old;
  if (!status_of(old_fd, old)) return Keeping::failed;
  if (Keeping owner = take_owner(fd, old); owner != Keeping::kept) return owner;
  if (Keeping keeping = copy_attributes(fd, old_fd); keeping != Keeping::kept) return keeping;
  // After the ACL, whose mask and other entries the mode's bits then set as the old file has
  // them.
  mode_t mode = old.st_mode & 07777;
  if (retry([&] { return fchmod(fd, mode); }) != 0) return shortfall();
  struct stat made;
  if (!status_of(fd, made)) return Keeping::failed;
  // The kernel drops a set-group-id bit it will not give, without saying so.
  bool same =
      made.st_uid == old.st_uid && made.st_gid == old.st_gid && (made.st_mode & 07777) == mode;
  return same ? Keeping::kept : Keeping::cannot_keep;
}

}  // namespace files::file_metadata
