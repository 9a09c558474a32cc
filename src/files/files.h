// Files for the dialogues: plain files read byte for byte, and output files that replace their
// name only once complete, so a failed or interrupted run never destroys or half-writes one.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // Only regular files open: a folder, a FIFO or a device is refused without waiting.
  bool open(const std::string& name);
  // Up to `size` bytes; 0 at the end, -1 on a read error (see error()).
  long read(uint8_t* buffer, size_t size);
  uint64_t size() const { return size_; }
  int error() const { return error_; }
  bool is(dev_t device, ino_t inode) const { return device == device_ && inode == inode_; }
  // Asked at the end: false when the file changed while it was read (it ended short of the
  // size it had when opened, or its size or modification time differ now). Files of proc,
  // sysfs and their kind report sizes that mean nothing, so for them it is always true.
  bool unchanged() const;

 private:
  int fd_ = -1;
  int error_ = 0;
  uint64_t size_ = 0;
  uint64_t read_ = 0;
  timespec modified_ = {};
  bool figures_trusted_ = false;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

enum class CreateResult { ok, cannot_create, same_as_input };

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() { abandon(); }

  // Follows a symbolic link at the name, so its target is what gets replaced. A replaced file
  // keeps its owner, group, mode and other names; a new one gets 0666 less the umask. A
  // character device or FIFO is written directly; a terminal is refused. `input`, when given,
  // is the file being read: naming it again is refused.
  CreateResult create(const std::string& name, const InputFile* input);
  bool write(const uint8_t* data, size_t size);
  // Syncs and puts the content in place of its name. On failure the old file is untouched and
  // nothing is left behind, unless the old file was being overwritten in place: then it is
  // incomplete and kept_result() names the file that holds the whole new content.
  bool commit();
  int error() const { return error_; }
  const std::string& kept_result() const { return kept_; }

 private:
  // How the new content reaches the name: by renaming a temporary beside it, by copying a
  // temporary over the old file (which keeps its inode, so its owner and links), or by
  // writing straight to a device or FIFO.
  enum class Way { rename, overwrite, direct };

  CreateResult create_new(mode_t mode);
  CreateResult create_replacement(const struct stat& old);
  CreateResult open_device(const struct stat& info);
  bool open_temporary(const std::string& folder);
  bool keeps_owner_and_mode(const struct stat& old);
  bool rename_into_place();
  bool copy_into_place();
  bool fail();
  void abandon();

  Way way_ = Way::rename;
  int fd_ = -1;         // where write() goes: the temporary, or the device itself
  int target_fd_ = -1;  // the old file, when it is overwritten in place
  int error_ = 0;
  std::string target_;
  std::string temporary_;  // while it lives; removed on every way out
  std::string kept_;
  uint64_t written_ = 0;
  uint64_t flushing_from_ = 0;  // where the write-back not yet started begins
};

}  // namespace platform
