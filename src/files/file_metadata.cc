#include "files/file_metadata.h"

#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "files/calls.h"
#include "files/names.h"
#include "files/retry.h"

namespace files {
namespace {

using process::Outcome;
using Keeps = process::Result<Keeping>;
using Adopts = process::Result<Adoption>;

constexpr const char* kCapability = "security.capability";
constexpr mode_t kSetId = S_ISUID | S_ISGID;

Keeps kept() {
  return {Keeping::kept, Outcome::worked()};
}

Adopts adoption_of(const Keeps& keeps) {
  return {{keeps.value, false}, keeps.outcome};
}

// A refusal means the user may not give this, not that something failed.
Keeps shortfall(const char* step) {
  if (errno == EACCES || file_system_cannot(errno)) {
    return {Keeping::cannot_keep, Outcome::worked()};
  }
  return {Keeping::kept, Outcome::failed(step)};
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
// say) and gets every one the old one has, but a capability when it may not `carry` one.
Adopts copy_attributes(int fd, int old_fd, bool carry) {
  std::string old_path = path_of(old_fd);
  auto wanted =
      names_from([&](char* list, size_t size) { return listxattr(old_path.c_str(), list, size); },
                 "listxattr");
  if (!wanted.ok()) return {{}, wanted.outcome};
  auto present =
      names_from([&](char* list, size_t size) { return flistxattr(fd, list, size); }, "flistxattr");
  if (!present.ok()) return {{}, present.outcome};
  for (const std::string& name : present.value) {
    if (std::find(wanted.value.begin(), wanted.value.end(), name) != wanted.value.end()) continue;
    if (retry([&] { return fremovexattr(fd, name.c_str()); }) != 0 && errno != ENODATA) {
      return adoption_of(shortfall("fremovexattr"));
    }
  }
  bool withheld = false;
  for (const std::string& name : wanted.value) {
    if (!carry && name == kCapability) {
      withheld = true;
      continue;
    }
    process::Result<std::string> value = value_of(old_path, name);
    if (!value.ok()) {
      if (value.outcome.error() == ENODATA) continue;  // removed meanwhile
      errno = value.outcome.error();
      return adoption_of(shortfall("getxattr"));
    }
    if (retry([&] {
          return fsetxattr(fd, name.c_str(), value.value.data(), value.value.size(), 0);
        }) != 0) {
      return adoption_of(shortfall("fsetxattr"));
    }
  }
  return {{Keeping::kept, withheld}, Outcome::worked()};
}

}  // namespace

bool may_carry_privileges(const struct stat& file) {
  return file.st_uid == geteuid();
}

mode_t mode_for_new_content(const struct stat& file) {
  mode_t mode = file.st_mode & 07777;
  return may_carry_privileges(file) ? mode : mode & ~kSetId;
}

Keeps take_owner(int fd, const struct stat& old) {
  struct stat made;
  if (Outcome status = status_of(fd, made); !status.ok()) return {Keeping::kept, status};
  // Changing the owner is for root; a group the user belongs to is theirs to give. Changing
  // either drops set-id bits and capabilities, so it comes before them, and only when needed.
  if (made.st_uid == old.st_uid && made.st_gid == old.st_gid) return kept();
  if (retry([&] { return fchown(fd, old.st_uid, old.st_gid); }) == 0) return kept();
  if (errno == EINVAL || file_system_cannot(errno))
    return {Keeping::cannot_keep, Outcome::worked()};
  return {Keeping::kept, Outcome::failed("fchown")};
}

Adopts adopt_metadata(int fd, int old_fd) {
  struct stat old;
  if (Outcome status = status_of(old_fd, old); !status.ok()) return {{}, status};
  if (Keeps owner = take_owner(fd, old); !owner.ok() || owner.value != Keeping::kept) {
    return adoption_of(owner);
  }
  bool carry = may_carry_privileges(old);
  Adopts adoption = copy_attributes(fd, old_fd, carry);
  if (!adoption.ok() || adoption.value.keeping != Keeping::kept) return adoption;
  mode_t mode = mode_for_new_content(old);
  if (mode != (old.st_mode & 07777)) adoption.value.withheld = true;
  // After the ACL, whose mask and other entries the mode's bits then set as the old file has
  // them.
  bool refused = false;
  if (retry([&] { return fchmod(fd, mode); }) != 0) {
    if (errno == EACCES) return {{Keeping::cannot_keep, false}, Outcome::worked()};
    if (!file_system_cannot(errno)) return {{}, Outcome::failed("fchmod")};
    refused = true;
  }
  struct stat made;
  if (Outcome status = status_of(fd, made); !status.ok()) return {{}, status};
  bool same_owner = made.st_uid == old.st_uid && made.st_gid == old.st_gid;
  mode_t made_mode = made.st_mode & 07777;
  // The kernel drops a set-group-id bit it will not give, without saying so. A file system
  // that keeps no mode reports one of its own, which will do when it grants nobody more.
  bool enough = same_owner && (made_mode == mode || (refused && (made_mode & ~mode) == 0));
  adoption.value.keeping = enough ? Keeping::kept : Keeping::cannot_keep;
  return adoption;
}

process::Result<bool> withhold_privileges(int fd, const struct stat& old) {
  if (may_carry_privileges(old)) return {false, Outcome::worked()};
  bool had = (old.st_mode & kSetId) != 0;
  // EPERM: the writer may not change the mode, and so lacks the power to keep the bits too:
  // the kernel takes them off at the first write (a set-group-id bit without the group's
  // execute bit, which runs nothing, stays).
  if (had && retry([&] { return fchmod(fd, old.st_mode & 07777 & ~kSetId); }) != 0 &&
      errno != EPERM) {
    return {had, Outcome::failed("fchmod")};
  }
  if (retry([&] { return fremovexattr(fd, kCapability); }) == 0) return {true, Outcome::worked()};
  if (errno == ENODATA || errno == EOPNOTSUPP) return {had, Outcome::worked()};
  if (errno != EPERM) return {had, Outcome::failed("fremovexattr")};
  // Only the privileged may remove it; the kernel removes it at the first write.
  ssize_t size = retry([&] { return fgetxattr(fd, kCapability, nullptr, 0); });
  if (size < 0 && errno != ENODATA) return {had, Outcome::failed("fgetxattr")};
  return {had || size >= 0, Outcome::worked()};
}

}  // namespace files
