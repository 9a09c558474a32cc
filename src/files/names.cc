/*
 * Builds names from text alone; "/" and "a" give "/a", with no second slash.
 */
#include "files/names.h"

namespace files {

std::string joined(const std::string& folder, const std::string& name) {
  std::string path = folder;
  if (!path.empty() && path != "/") path.push_back('/');
  return path.append(name);
}

std::string path_of(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace files
