#include "files/state_folder.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>

#include "files/calls.h"
#include "files/link_rule.h"
#include "files/retry.h"

namespace files::state_folder {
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

// Each missing folder on the way is made private, and its name synced in its parent; none is
// made where the copy would then be refused.
Outcome make_folders(const std::string& path) {
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    process::Result<Place> place = walk(prefix(path, slash));
    if (!place.ok()) return place.outcome;
    if (!place.value.object.valid()) {
      const Place& at = place.value;
      std::string made = joined(at.folder_path, at.base);
      if (Outcome kept = kept_across_reboots(at.folder.get(), made); !kept.ok()) return kept;
      if (retry([&] { return mkdirat(at.folder.get(), at.base.c_str(), 0700); }) == 0) {
        if (Outcome synced = sync_folder(at.folder.get(), -1); !synced.ok()) return synced;
      } else if (errno != EEXIST) {
        return Outcome::failed("mkdir");
      }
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

std::string location() {
  std::string home = state_home();
  return home.empty() ? home : home + "/marrowtindale";
}

process::Result<Folder> copies() {
  std::string path = location();
  if (path.empty()) return {{}, Outcome::failed("state home", ENOENT)};
  if (Outcome made = make_folders(path); !made.ok()) return {{}, made};
  process::Result<Place> place = walk(path);
  if (!place.ok()) return {{}, place.outcome};
  if (!place.value.object.valid()) return {{}, Outcome::failed("open", ENOENT)};
  process::Result<process::Descriptor> opened = reopen(place.value, O_RDONLY | O_DIRECTORY);
  if (!opened.ok()) return {{}, opened.outcome};
  std::string found = joined(place.value.folder_path, place.value.base);
  if (Outcome kept = kept_across_reboots(opened.value.get(), found); !kept.ok()) return {{}, kept};
  if (Outcome own = make_private(opened.value.get()); !own.ok()) return {{}, own};
  return {{std::move(opened.value), std::move(found)}, Outcome::worked()};
}

}  // namespace files::state_folder
