// Files for the dialogues: plain files read byte for byte, and output files that replace their
// name only once complete, so a failed or interrupted run never destroys one. One written over
// in place has a durable, named copy of its whole new content until it holds all of it. Every
// name is walked a part at a time under the rule for links in shared folders, and what it led
// to is used through descriptors from then on.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "files/file_metadata.h"
#include "files/walk.h"
#include "process/descriptor.h"
#include "process/outcome.h"
#include "process/waiter.h"

namespace files {

class InputFile {
 public:
  // Reads wait through `waiter`, so the signals that arrive meanwhile are heard.
  explicit InputFile(process::Waiter& waiter) : waiter_(waiter) {}
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Only regular files open: a folder, a FIFO or a device is refused without waiting.
  process::Outcome open(const std::string& name);
  // Up to `size` bytes; 0 at the end.
  process::Result<size_t> read(uint8_t* buffer, size_t size);
  uint64_t size() const { return size_; }
  bool is(dev_t device, ino_t inode) const { return device == device_ && inode == inode_; }
  // Asked at the end: false when the file changed while it was read (it ended short of the
  // size it had when opened, or its size or modification time differ now). Files of proc,
  // sysfs and their kind report sizes that mean nothing, so for them it is always true.
  process::Result<bool> unchanged() const;

 private:
  process::Waiter& waiter_;
  process::Descriptor fd_;
  uint64_t size_ = 0;
  uint64_t read_ = 0;
  timespec modified_ = {};
  bool figures_trusted_ = false;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

// What create() found, when it worked: an output ready to be written, or the input's own name.
enum class Created { ready, same_as_input };

// What a failed write or commit leaves behind.
enum class Remains {
  old_file,           // the old file as it was, or none; nothing else
  old_and_copy,       // the old file as it was, and the whole new content in kept_result()
  damaged_and_copy,   // the old file partly overwritten; the whole new content in kept_result()
  new_unsynced,       // the new file in its place, which the disk may not hold yet
  new_and_copy,       // the new file in its place; its copy kept_result() could not be removed
  old_and_temporary,  // the old file as it was; the temporary kept_result() could not be removed
};

class OutputFile {
 public:
  // Writes wait through `waiter`, so the signals that arrive meanwhile are heard.
  explicit OutputFile(process::Waiter& waiter) : waiter_(waiter) {}
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() { abandon(); }

  // Follows symbolic links in every part of the name, so the target is what gets replaced. A
  // replaced file keeps its owner, group, attributes (its ACL among them), mode and other
  // names; a new one gets what a plain create gives. A character device or FIFO is written
  // directly; a terminal is refused. `input`, when given, is the file being read: naming it
  // again is found, and nothing is made.
  process::Result<Created> create(const std::string& name, const InputFile* input);
  process::Outcome write(const uint8_t* data, size_t size);
  // Syncs and puts the content in place of its name.
  process::Outcome commit();
  // After a failed write or commit: what is left, the file that holds the whole new content
  // or the temporary that could not be removed, and why removing failed.
  Remains remains() const { return remains_; }
  const std::string& kept_result() const { return kept_; }
  const process::Outcome& removal() const { return removal_; }
  // After a commit that worked: the old file's set-id bits or capability were left off the new
  // content, since the file is not the writer's own.
  bool privileges_withheld() const { return withheld_; }

 private:
  // How the new content reaches the name: by renaming a temporary beside it, by copying a
  // temporary over the old file (which keeps its inode, so its owner and links), or by
  // writing straight to a device or FIFO.
  enum class Way { rename, overwrite, direct };

  process::Outcome create_new();
  process::Outcome may_replace() const;
  process::Outcome create_replacement(const struct stat& old);
  process::Outcome open_device(const struct stat& info);
  process::Outcome open_temporary(int folder, const std::string& folder_path, mode_t mode);
  process::Outcome open_temporary_for_copy();
  process::Outcome move_temporary_to_state_folder();
  process::Outcome start_writing();
  process::Outcome give_all();
  process::Outcome hold_old_file();
  int old_file() const;
  process::Outcome restore_mode(const struct stat& before);
  process::Outcome open_target();
  process::Outcome rename_into_place();
  process::Outcome follow_late_mode();
  process::Outcome copy_into_place();
  process::Outcome read_copy_by_name();
  process::Outcome reserve_room(const struct stat& before);
  process::Outcome write_over_old();
  process::Outcome publish_copy();
  process::Result<bool> copy_name_free() const;
  process::Outcome name_copy();
  process::Outcome finish_copy(const struct stat& before);
  process::Outcome fail(process::Outcome why);
  process::Outcome fail_leaving(Remains remains, process::Outcome why);
  int temporary_folder() const;
  const std::string& temporary_folder_path() const;
  void leave_temporary(std::string path);
  void abandon();

  process::Waiter& waiter_;
  Way way_ = Way::rename;
  Place place_;                 // the output's folder, its name there, and the old file
  process::Descriptor copies_;  // the state folder, when the copy is made there
  std::string copies_path_;
  process::Descriptor fd_;         // where write() goes: the temporary, or the device itself
  process::Descriptor target_fd_;  // the old file, when it is overwritten in place
  process::Descriptor old_fd_;     // the old file opened to read, from its adoption on, or none
  Remains remains_ = Remains::old_file;
  process::Outcome removal_ = process::Outcome::worked();
  std::string temporary_;  // its name in its folder, while it lives; removed on every way out
  std::string kept_;       // the path of a file left for the user: the copy, or a temporary
  std::string kept_name_;  // the copy's name in its folder, while it is needed
  uint64_t written_ = 0;
  uint64_t flushing_from_ = 0;  // where the write-back not yet started begins
  bool replacing_ = false;
  bool withheld_ = false;
  bool started_ = false;   // the writing has started: whether the user may write is settled
  mode_t given_mode_ = 0;  // the mode the new file took from the old one, just before the rename
};

}  // namespace files
