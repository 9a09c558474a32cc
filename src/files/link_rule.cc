/*
 * Rewrites a path with its symbolic links followed, taking parts one by one from a queue and
 * putting each link's own parts back at its front. The caller's path changes only when the whole
 * walk succeeds.
 */
#include "files/link_rule.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>

namespace files {
namespace {

constexpr int kMaxLinkHops = 40;

// Empty parts are dropped, so "/a//b/" gives a and b; whether the path starts at the root must be
// read from its first character.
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

std::string joined(const std::string& folder, const std::string& part) {
  std::string path = folder;
  if (!path.empty() && path != "/") path.push_back('/');
  path.append(part);
  return path;
}

// The folder above one that holds no link, by its name alone.
std::string parent_of(const std::string& folder) {
  if (folder == "/") return folder;
  if (folder.empty()) return "..";
  size_t slash = folder.rfind('/');
  std::string last = slash == std::string::npos ? folder : folder.substr(slash + 1);
  // A run of ".." cannot be shortened by name, so above "../.." comes "../../..".
  if (last == "..") return joined(folder, "..");
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : folder.substr(0, slash);
}

bool may_follow(const std::string& folder, const struct stat& link) {
  struct stat info;
  if (stat(folder.empty() ? "." : folder.c_str(), &info) != 0) return false;
  bool shared = (info.st_mode & S_ISVTX) && (info.st_mode & S_IWOTH);
  return !shared || link.st_uid == geteuid() || link.st_uid == info.st_uid;
}

}  // namespace

bool resolve_links(std::string& path) {
  std::deque<std::string> rest = parts_of(path);
  std::string done = !path.empty() && path[0] == '/' ? "/" : "";  // holds no link
  for (int hops = 0; !rest.empty();) {
    std::string part = std::move(rest.front());
    rest.pop_front();
    if (part == ".") continue;
    if (part == "..") {
      done = parent_of(done);
      continue;
    }
    std::string next = joined(done, part);
    struct stat info;
    // A part that cannot be examined, such as a missing one, is kept as it stands.
    if (lstat(next.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
      done = std::move(next);
      continue;
    }
    if (++hops > kMaxLinkHops || !may_follow(done, info)) return false;
    char target[PATH_MAX];
    ssize_t n = readlink(next.c_str(), target, sizeof target);
    // readlink cuts a long text without an error, so a full buffer may be incomplete.
    if (n <= 0 || n == static_cast<ssize_t>(sizeof target)) return false;
    std::string link(target, static_cast<size_t>(n));
    std::deque<std::string> inner = parts_of(link);
    // A relative link starts from its own folder, still in `done`: with /a/b leading to ../c and d
    // to go, the queue becomes .., c, d and the result /c/d.
    rest.insert(rest.begin(), inner.begin(), inner.end());
    if (link[0] == '/') done.assign(1, '/');
  }
  path = done.empty() ? "." : done;
  return true;
}

}  // namespace files
