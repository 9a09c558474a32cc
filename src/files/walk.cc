#include "files/walk.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>

#include "files/calls.h"
#include "files/names.h"
#include "files/retry.h"

namespace files {
namespace {

using process::Descriptor;
using process::Outcome;

constexpr int kMaxLinkHops = 40;
constexpr int kPathFlags = O_PATH | O_NOFOLLOW | O_CLOEXEC;

std::deque<std::string> parts_of(const std::string& path) {
  std::deque<std::string> parts;
  for (size_t at = 0; at <= path.size();) {
    size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    if (slash > at) parts.push_back(path.substr(at, slash - at));
    at = slash + 1;
  }
  return parts;
}

// The folder above one that holds no link, by its name alone.
std::string parent_of(const std::string& folder) {
  if (folder == "/") return folder;
  if (folder.empty()) return "..";
  size_t slash = folder.rfind('/');
  std::string last = slash == std::string::npos ? folder : folder.substr(slash + 1);
  if (last == "..") return joined(folder, "..");
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : folder.substr(0, slash);
}

// Sticky and writable by others, as the kernel's rules have it at 1: a folder only a group may
// write is not one.
bool shared(const struct stat& folder) {
  return (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
}

// The user's own, or the folder owner's, who could have replaced it anyway.
bool owner_trusted(const struct stat& folder, uid_t owner) {
  return owner == geteuid() || owner == folder.st_uid;
}

Outcome may_follow(int folder, const struct stat& link) {
  struct stat info;
  if (Outcome status = status_of(folder, info); !status.ok()) return status;
  if (!shared(info) || owner_trusted(info, link.st_uid)) return Outcome::worked();
  return Outcome::failed("link rule", EACCES);
}

Descriptor open_path(int folder, const char* name, int flags) {
  return Descriptor(retry([&] { return openat(folder, name, flags); }));
}

// The walk's state: the folder reached, by descriptor and by name, and the parts still to go.
struct Walk {
  Descriptor folder;
  std::string path;  // holds no link; empty for the current folder
  std::deque<std::string> rest;
  int hops = 0;
  bool named_as_folder = false;  // what the last part leads to must be a folder

  Outcome start_at(bool root) {
    folder = open_path(AT_FDCWD, root ? "/" : ".", kPathFlags | O_DIRECTORY);
    path.assign(root ? 1 : 0, '/');
    return folder.valid() ? Outcome::worked() : Outcome::failed("open");
  }

  // The link's text takes its place among the parts still to go.
  Outcome follow(const Descriptor& link, const struct stat& info) {
    if (++hops > kMaxLinkHops) return Outcome::failed("link rule", ELOOP);
    if (Outcome rule = may_follow(folder.get(), info); !rule.ok()) return rule;
    char target[PATH_MAX];
    ssize_t n = retry([&] { return readlinkat(link.get(), "", target, sizeof target); });
    if (n < 0) return Outcome::failed("readlinkat");
    if (n == 0 || n == static_cast<ssize_t>(sizeof target)) {
      return Outcome::failed("readlinkat", ENAMETOOLONG);
    }
    std::string text(target, static_cast<size_t>(n));
    // A link that ends the name and whose text ends in "/" names a folder, as the name would.
    if (rest.empty() && text.back() == '/') named_as_folder = true;
    std::deque<std::string> inner = parts_of(text);
    rest.insert(rest.begin(), inner.begin(), inner.end());
    return text[0] == '/' ? start_at(true) : Outcome::worked();
  }

  Outcome up() {
    Descriptor parent = open_path(folder.get(), "..", kPathFlags | O_DIRECTORY);
    if (!parent.valid()) return Outcome::failed("open");
    folder = std::move(parent);
    path = parent_of(path);
    return Outcome::worked();
  }

  Place place(std::string base, Descriptor object) {
    return {std::move(folder), path.empty() ? "." : path, std::move(base), std::move(object),
            named_as_folder};
  }
};

}  // namespace

process::Result<Place> walk(const std::string& name, FolderRule rule) {
  Walk walk;
  walk.rest = parts_of(name);
  walk.named_as_folder = !name.empty() && name.back() == '/';
  if (Outcome start = walk.start_at(!name.empty() && name[0] == '/'); !start.ok()) {
    return {{}, start};
  }
  while (!walk.rest.empty()) {
    std::string part = std::move(walk.rest.front());
    walk.rest.pop_front();
    if (part == ".") continue;
    if (part == "..") {
      if (Outcome up = walk.up(); !up.ok()) return {{}, up};
      continue;
    }
    if (rule) {
      if (Outcome passed = rule(walk.folder.get()); !passed.ok()) return {{}, passed};
    }
    bool last = walk.rest.empty();
    Descriptor next = open_path(walk.folder.get(), part.c_str(), kPathFlags);
    if (!next.valid()) {
      if (errno == ENOENT && last) return {walk.place(std::move(part), {}), Outcome::worked()};
      return {{}, Outcome::failed("open")};
    }
    struct stat info;
    if (Outcome status = status_of(next.get(), info); !status.ok()) return {{}, status};
    if (S_ISLNK(info.st_mode)) {
      if (Outcome followed = walk.follow(next, info); !followed.ok()) return {{}, followed};
      continue;
    }
    if (!S_ISDIR(info.st_mode) && (!last || walk.named_as_folder)) {
      return {{}, Outcome::failed(last ? kNamedAsFolder : "open", ENOTDIR)};
    }
    if (last) return {walk.place(std::move(part), std::move(next)), Outcome::worked()};
    walk.folder = std::move(next);
    walk.path = joined(walk.path, part);
  }
  // The name ends in "/", "." or "..": a folder's.
  return {{}, Outcome::failed("open", EISDIR)};
}

Outcome may_write(const Place& place, const struct stat& file) {
  if (!S_ISREG(file.st_mode) && !S_ISFIFO(file.st_mode)) return Outcome::worked();
  struct stat folder;
  if (Outcome status = status_of(place.folder.get(), folder); !status.ok()) return status;
  if (!shared(folder)) return Outcome::worked();
  if (!owner_trusted(folder, file.st_uid))
    return Outcome::failed(kOthersFileInSharedFolder, EACCES);
  if (S_ISREG(file.st_mode) && file.st_nlink > 1) {
    return Outcome::failed(kLinkedFileInSharedFolder, EMLINK);
  }
  return Outcome::worked();
}

process::Result<Descriptor> reopen(const Place& place, int flags) {
  Descriptor fd = open_path(place.folder.get(), place.base.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
  if (!fd.valid()) return {{}, Outcome::failed("open")};
  struct stat opened;
  struct stat found;
  if (Outcome status = status_of(fd.get(), opened); !status.ok()) return {{}, status};
  if (Outcome status = status_of(place.object.get(), found); !status.ok()) return {{}, status};
  if (opened.st_dev != found.st_dev || opened.st_ino != found.st_ino) {
    return {{}, Outcome::failed("open", ESTALE)};
  }
  return {std::move(fd), Outcome::worked()};
}

}  // namespace files
