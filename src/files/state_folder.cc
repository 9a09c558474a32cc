#include "files/state_folder.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/magic.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>

#include "files/calls.h"
#include "files/names.h"
#include "files/retry.h"
#include "files/walk.h"

namespace files {
namespace {

using process::Outcome;

// The environment says where the user keeps state; a relative path there means nothing.
std::string state_home() {
  const char* state = getenv("XDG_STATE_HOME");
  if (state && state[0] == '/') return state;
  const char* home = getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.local/state";
  const passwd* entry = getpwuid(geteuid());
  if (entry && entry->pw_dir && entry->pw_dir[0] == '/') {
    return std::string(entry->pw_dir) + "/.local/state";
  }
  return "";
}

bool under_tmp(const std::string& path) {
  return path == "/tmp" || path.rfind("/tmp/", 0) == 0;
}

// Memory-backed file systems, and /tmp, which the system empties at boot: a folder `path` in
// the folder open as `parent`, or that folder itself.
Outcome kept_across_reboots(int parent, const std::string& path) {
  struct statfs info;
  if (retry([&] { return fstatfs(parent, &info); }) != 0) return Outcome::failed("fstatfs");
  if (info.f_type == TMPFS_MAGIC || info.f_type == RAMFS_MAGIC || under_tmp(path)) {
    return Outcome::failed(kEmptiedAtBoot, EXDEV);
  }
  return Outcome::worked();
}

std::string prefix(const std::string& path, size_t end) {
  return end == std::string::npos ? path : path.substr(0, end);
}

// The group no one but the user is in: the user's own, named in no other user's entry and
// holding no other member (as a home of mode 0775 has, on systems that give each user one).
bool private_group(gid_t gid) {
  const passwd* self = getpwuid(geteuid());
  if (!self || self->pw_gid != gid) return false;
  std::string name = self->pw_name;
  const group* entry = getgrgid(gid);
  // Named after the user too: where the user database cannot be listed whole, a shared group
  // such as "users" could otherwise pass for the user's own.
  if (!entry || name != entry->gr_name) return false;
  for (char** member = entry->gr_mem; *member; ++member) {
    if (name != *member) return false;
  }
  setpwent();
  bool alone = true;
  while (const passwd* other = getpwent()) {
    if (other->pw_gid == gid && name != other->pw_name) alone = false;
  }
  endpwent();
  return alone;
}

// An access ACL may let others write where the group's bits show only its mask.
process::Result<bool> has_acl(int folder) {
  std::string path = path_of(folder);
  if (retry([&] { return getxattr(path.c_str(), "system.posix_acl_access", nullptr, 0); }) >= 0) {
    return {true, Outcome::worked()};
  }
  if (errno == ENODATA || errno == EOPNOTSUPP) return {false, Outcome::worked()};
  return {false, Outcome::failed("getxattr")};
}

// A folder no one but the user and root may change: the user's or root's, writable by no one
// else, or a sticky one of root's (as /var/tmp), where no one may remove or rename what is not
// theirs.
Outcome folder_safe(int folder, const struct stat& info) {
  bool owner = info.st_uid == geteuid() || info.st_uid == 0;
  if (!owner) return Outcome::failed(kNotPrivate, EPERM);
  if (info.st_uid == 0 && (info.st_mode & S_ISVTX)) return Outcome::worked();
  if (info.st_mode & S_IWOTH) return Outcome::failed(kNotPrivate, EPERM);
  if (!(info.st_mode & S_IWGRP)) return Outcome::worked();
  process::Result<bool> acl = has_acl(folder);
  if (!acl.ok()) return acl.outcome;
  if (acl.value || !private_group(info.st_gid)) return Outcome::failed(kNotPrivate, EPERM);
  return Outcome::worked();
}

// A folder the walk to the state folder looks a name up in, one a link's text leads through
// among them: whoever may change it may put a link of theirs there.
Outcome safe_to_look_in(int folder) {
  struct stat info;
  if (Outcome status = status_of(folder, info); !status.ok()) return status;
  return folder_safe(folder, info);
}

// Every folder from `folder` up to the root, as the kernel goes up from it: whoever may change
// one of them may put another folder, or a link, in the state folder's place.
Outcome trusted_way(int folder) {
  process::Descriptor at(
      retry([&] { return openat(folder, ".", O_PATH | O_DIRECTORY | O_CLOEXEC); }));
  if (!at.valid()) return Outcome::failed("open");
  for (;;) {
    struct stat info;
    if (Outcome status = status_of(at.get(), info); !status.ok()) return status;
    if (Outcome rule = folder_safe(at.get(), info); !rule.ok()) return rule;
    process::Descriptor up(
        retry([&] { return openat(at.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC); }));
    if (!up.valid()) return Outcome::failed("open");
    struct stat above;
    if (Outcome status = status_of(up.get(), above); !status.ok()) return status;
    if (above.st_dev == info.st_dev && above.st_ino == info.st_ino) return Outcome::worked();
    at = std::move(up);
  }
}

// Each missing folder on the way is made private, and its name synced in its parent; none is
// made where the copy would then be refused. Each folder a part of the name is looked up in is
// checked as it really is, wherever a link led: one that another user may change could hold a
// link of theirs as the next part.
Outcome make_folders(const std::string& path) {
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    process::Result<Place> place = walk(prefix(path, slash), safe_to_look_in);
    if (!place.ok()) return place.outcome;
    if (!place.value.object.valid()) {
      const Place& at = place.value;
      std::string made = joined(at.folder_path, at.base);
      if (Outcome kept = kept_across_reboots(at.folder.get(), made); !kept.ok()) return kept;
      if (Outcome way = trusted_way(at.folder.get()); !way.ok()) return way;
      if (retry([&] { return mkdirat(at.folder.get(), at.base.c_str(), 0700); }) == 0) {
        if (Outcome synced = sync_folder(at.folder.get(), -1); !synced.ok()) return synced;
      } else if (errno != EEXIST) {
        return Outcome::failed("mkdir");
      }
    } else if (slash != std::string::npos) {
      if (Outcome way = trusted_way(place.value.object.get()); !way.ok()) return way;
    }
    if (slash == std::string::npos) return Outcome::worked();
  }
}

// The user's own, and writable by no one else: a wider mode is narrowed.
Outcome make_private(int fd) {
  struct stat info;
  if (Outcome status = status_of(fd, info); !status.ok()) return status;
  if (!S_ISDIR(info.st_mode)) return Outcome::failed("open", ENOTDIR);
  if (info.st_uid != geteuid()) return Outcome::failed(kNotPrivate, EPERM);
  if ((info.st_mode & 07777) == 0700) return Outcome::worked();
  return retry([&] { return fchmod(fd, 0700); }) == 0 ? Outcome::worked()
                                                      : Outcome::failed("fchmod");
}

}  // namespace

std::string state_folder_location() {
  std::string home = state_home();
  return home.empty() ? home : home + "/marrowtindale";
}

process::Result<StateFolder> open_state_folder() {
  std::string path = state_folder_location();
  if (path.empty()) return {{}, Outcome::failed("state home", ENOENT)};
  if (Outcome made = make_folders(path); !made.ok()) return {{}, made};
  process::Result<Place> place = walk(path, safe_to_look_in);
  if (!place.ok()) return {{}, place.outcome};
  if (!place.value.object.valid()) return {{}, Outcome::failed("open", ENOENT)};
  if (Outcome way = trusted_way(place.value.folder.get()); !way.ok()) return {{}, way};
  process::Result<process::Descriptor> opened = reopen(place.value, O_RDONLY | O_DIRECTORY);
  if (!opened.ok()) return {{}, opened.outcome};
  std::string found = joined(place.value.folder_path, place.value.base);
  if (Outcome kept = kept_across_reboots(opened.value.get(), found); !kept.ok()) return {{}, kept};
  if (Outcome own = make_private(opened.value.get()); !own.ok()) return {{}, own};
  return {{std::move(opened.value), std::move(found)}, Outcome::worked()};
}

}  // namespace files
