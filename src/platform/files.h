// Files for the dialogues: plain files read byte for byte, and output files that replace their
// name only once complete, so a failed or interrupted run never destroys or half-writes one.
#pragma once

#include <sys/types.h>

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

 private:
  int fd_ = -1;
  int error_ = 0;
  uint64_t size_ = 0;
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

  // Follows a symbolic link at the name, so its target is what gets replaced. A file that
  // exists keeps its mode; a new one gets 0666 less the umask. `input`, when given, is the
  // file being read: naming it again is refused.
  CreateResult create(const std::string& name, const InputFile* input);
  bool write(const uint8_t* data, size_t size);
  // Flushes, syncs and puts the file in place of its name. On failure nothing is left behind.
  bool commit();
  int error() const { return error_; }

 private:
  bool fail();
  void abandon();

  int fd_ = -1;
  int error_ = 0;
  std::string target_;
  uint64_t written_ = 0;
  uint64_t flushing_from_ = 0;  // where the write-back not yet started begins
};

// A short Italian description of a failed file operation.
std::string describe_failure(int error);

}  // namespace platform
