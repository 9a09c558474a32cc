#include "files/file_metadata.h"

#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "files/calls.h"
#include "files/retry.h"

namespace files::file_metadata {
namespace {

using process::Outcome;
using Keeps = process::Result<Keeping>;

Keeps kept() {
  return {Keeping::kept, Outcome::worked()};
}

// A refusal means the user may not give this, not that something failed.
Keeps shortfall(const char* step) {
  if (errno == EPERM || errno == EACCES || errno == EOPNOTSUPP) {
    return {Keeping::cannot_keep, Outcome::worked()};
  }
  return {Keeping::kept, Outcome::failed(step)};
}

// The attribute calls take no O_PATH descriptor: the process's own link to it names that very
// file, whatever its name leads to now.
std::string path_of(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

// The names, NUL-separated as the kernel gives them, split.
template <typename List>
process::Result<std::vector<std::string>> names_from(List list, const char* step) {
  std::vector<std::string> names;
  std::string all;
  for (;;) {
    ssize_t size = retry([&] { return list(nullptr, 0); });
    if (size < 0) {
      // A file system without attributes has none.
      if (errno == EOPNOTSUPP) return {names, Outcome::worked()};
      return {names, Outcome::failed(step)};
    }
    all.resize(static_cast<size_t>(size));
    size = retry([&] { return list(all.data(), all.size()); });
    if (size >= 0) {
      all.resize(static_cast<size_t>(size));
      break;
    }
    if (errno != ERANGE) return {names, Outcome::failed(step)};  // ERANGE: it grew meanwhile
  }
  for (size_t at = 0; at < all.size();) {
    size_t end = all.find('\0', at);
    if (end == std::string::npos) end = all.size();
    names.push_back(all.substr(at, end - at));
    at = end + 1;
  }
  return {names, Outcome::worked()};
}

process::Result<std::string> value_of(const std::string& path, const std::string& name) {
  std::string value;
  for (;;) {
    ssize_t size = retry([&] { return getxattr(path.c_str(), name.c_str(), nullptr, 0); });
    if (size < 0) return {value, Outcome::failed("getxattr")};
    value.resize(static_cast<size_t>(size));
    size = retry([&] { return getxattr(path.c_str(), name.c_str(), value.data(), value.size()); });
    if (size >= 0) {
      value.resize(static_cast<size_t>(size));
      return {value, Outcome::worked()};
    }
    if (errno != ERANGE) return {value, Outcome::failed("getxattr")};
  }
}

// The new file loses the attributes the old one lacks (a folder's default ACL gave it one,
// say) and gets every one the old one has.
Keeps copy_attributes(int fd, int old_fd) {
  std::string old_path = path_of(old_fd);
  auto wanted =
      names_from([&](char* list, size_t size) { return listxattr(old_path.c_str(), list, size); },
                 "listxattr");
  if (!wanted.ok()) return {Keeping::kept, wanted.outcome};
  auto present =
      names_from([&](char* list, size_t size) { return flistxattr(fd, list, size); }, "flistxattr");
  if (!present.ok()) return {Keeping::kept, present.outcome};
  for (const std::string& name : present.value) {
    if (std::find(wanted.value.begin(), wanted.value.end(), name) != wanted.value.end()) continue;
    if (retry([&] { return fremovexattr(fd, name.c_str()); }) != 0 && errno != ENODATA) {
      return shortfall("fremovexattr");
    }
  }
  for (const std::string& name : wanted.value) {
    process::Result<std::string> value = value_of(old_path, name);
    if (!value.ok()) {
      if (value.outcome.error() == ENODATA) continue;  // removed meanwhile
      errno = value.outcome.error();
      return shortfall("getxattr");
    }
    if (retry([&] {
          return fsetxattr(fd, name.c_str(), value.value.data(), value.value.size(), 0);
        }) != 0) {
      return shortfall("fsetxattr");
    }
  }
  return kept();
}

}  // namespace

Keeps take_owner(int fd, const struct stat& old) {
  struct stat made;
  if (Outcome status = status_of(fd, made); !status.ok()) return {Keeping::kept, status};
  // Changing the owner is for root; a group the user belongs to is theirs to give. Changing
  // either drops set-id bits and capabilities, so it comes before them, and only when needed.
  if (made.st_uid == old.st_uid && made.st_gid == old.st_gid) return kept();
  if (retry([&] { return fchown(fd, old.st_uid, old.st_gid); }) == 0) return kept();
  if (errno == EPERM || errno == EINVAL) return {Keeping::cannot_keep, Outcome::worked()};
  return {Keeping::kept, Outcome::failed("fchown")};
}

Keeps adopt(int fd, int old_fd) {
  struct stat old;
  if (Outcome status = status_of(old_fd, old); !status.ok()) return {Keeping::kept, status};
  if (Keeps owner = take_owner(fd, old); !owner.ok() || owner.value != Keeping::kept) {
    return owner;
  }
  if (Keeps attributes = copy_attributes(fd, old_fd);
      !attributes.ok() || attributes.value != Keeping::kept) {
    return attributes;
  }
  // After the ACL, whose mask and other entries the mode's bits then set as the old file has
  // them.
  mode_t mode = old.st_mode & 07777;
  if (retry([&] { return fchmod(fd, mode); }) != 0) return shortfall("fchmod");
  struct stat made;
  if (Outcome status = status_of(fd, made); !status.ok()) return {Keeping::kept, status};
  // The kernel drops a set-group-id bit it will not give, without saying so.
  bool same =
      made.st_uid == old.st_uid && made.st_gid == old.st_gid && (made.st_mode & 07777) == mode;
  return {same ? Keeping::kept : Keeping::cannot_keep, Outcome::worked()};
}

}  // namespace files::file_metadata
