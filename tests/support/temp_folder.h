// Folders and files for one test, made and removed by the test.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// The names in a folder, sorted, without "." and "..".
std::vector<std::string> names_in(const std::string& folder);

// A new empty folder for one test, removed with everything in it at the end.
class TempFolder {
 public:
  explicit TempFolder(const std::string& parent = "/tmp");
  ~TempFolder();
  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }
  void write(std::string_view name, std::string_view content) const;
  std::string read(std::string_view name) const;
  bool exists(std::string_view name) const;
  // Every name in the folder, sorted: a test sees leftovers such as temporary files in them.
  std::vector<std::string> names() const;
  // A file of `size` bytes that takes no room on the disk.
  void make_sparse(std::string_view name, off_t size) const;
  // True once a hidden temporary in the folder holds more than `bytes`.
  bool temporary_holds(off_t bytes) const;

 private:
  std::string path_;
};

}  // namespace testing_support
