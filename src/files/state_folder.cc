#include "files/state_folder.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/magic.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>

#include "files/retry.h"
#include "process/descriptor.h"

namespace files::state_folder {
namespace {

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

bool sync_entries_of(const std::string& folder) {
  process::Descriptor fd(
      retry([&] { return open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  return fd.valid() && retry([&] { return fsync(fd.get()); }) == 0;
}

// Each missing folder on the way is made private, and its name synced in its parent.
bool make_folders(const std::string& path) {
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    std::string folder = path.substr(0, slash);
    if (mkdir(folder.c_str(), 0700) == 0) {
      std::string parent = folder.substr(0, folder.rfind('/'));
      if (!sync_entries_of(parent.empty() ? "/" : parent)) return false;
    } else if (errno != EEXIST) {
      return false;
    }
    if (slash == std::string::npos) return true;
  }
}

// Memory-backed file systems, and /tmp, which the system empties at boot.
bool kept_across_reboots(const std::string& folder) {
  struct statfs info;
  if (statfs(folder.c_str(), &info) != 0) return false;
  if (info.f_type == TMPFS_MAGIC || info.f_type == RAMFS_MAGIC) return false;
  char real[PATH_MAX];
  if (!realpath(folder.c_str(), real)) return false;
  std::string path = real;
  return path != "/tmp" && path.rfind("/tmp/", 0) != 0;
}

}  // namespace

std::string copies() {
  std::string home = state_home();
  if (home.empty()) {
    errno = ENOENT;
    return "";
  }
  std::string folder = home + "/marrowtindale";
  if (!make_folders(folder)) return "";
  if (!kept_across_reboots(folder)) {
    errno = EXDEV;
    return "";
  }
  return folder;
}

}  // namespace files::state_folder
