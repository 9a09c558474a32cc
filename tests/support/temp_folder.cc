/*
 * Gives a test a folder with a unique name, and deletes it with all it holds when the object goes.
 * The other methods take names relative to that folder and keep no state beyond its path.
 */
#include "support/temp_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {

TempFolder::TempFolder(const std::string& parent) {
  std::string pattern = parent + "/marrow-test-XXXXXX";
  // mkdtemp replaces the X's in place, so pattern then holds the real path.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp in " + parent);
  path_ = pattern;
}

TempFolder::~TempFolder() {
  // rm cannot empty a folder that lacks write or search permission, so the owner's rights come
  // back first.
  std::string command = "chmod -R u+rwx '" + path_ + "' 2>/dev/null; rm -rf '" + path_ + "'";
  if (std::system(command.c_str()) != 0) return;
}

void TempFolder::write(std::string_view name, std::string_view content) const {
  std::ofstream(file(name), std::ios::binary) << content;
}

// A file that cannot be opened reads as an empty string.
std::string TempFolder::read(std::string_view name) const {
  std::ifstream in(file(name), std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// lstat does not follow links, so a dangling one exists too.
bool TempFolder::exists(std::string_view name) const {
  struct stat info;
  return lstat(file(name).c_str(), &info) == 0;
}

std::vector<std::string> TempFolder::names() const {
  return names_in(path_);
}

void TempFolder::make_sparse(std::string_view name, off_t size) const {
  // ftruncate sets the length without writing any data.
  int fd = open(file(name).c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || ftruncate(fd, size) != 0) throw std::runtime_error("cannot make " + file(name));
  close(fd);
}

bool TempFolder::temporary_holds(off_t bytes) const {
  for (const std::string& name : names()) {
    struct stat info;
    if (name[0] == '.' && stat(file(name).c_str(), &info) == 0 && info.st_size > bytes) return true;
  }
  return false;
}

// Sorted, as readdir promises no order; an unreadable folder looks empty.
std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return names;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace testing_support
