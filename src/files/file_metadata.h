// A new file made to look like the one it replaces: owner, group, extended attributes (the
// POSIX ACL among them) and mode, with nothing the old one lacked. Set-id bits and a file
// capability run a program with more than its owner has, so they are given only to content no
// one but the writer could have written: the writer's own file.
#pragma once

#include <sys/stat.h>

#include "process/outcome.h"

namespace files {

// `kept`: the file now has all of it. `cannot_keep`: the user may not give some of it (an
// owner, a group, an attribute), so only writing over the old file keeps it. A call that failed
// for another reason is a failed outcome.
enum class Keeping { kept, cannot_keep };

// What adopt_metadata() gave: whether the file has all it should, and whether the old file's set-id
// bits or capability were left out because its owner is not the writer.
struct Adoption {
  Keeping keeping = Keeping::kept;
  bool withheld = false;
};

// Whether the file, by its status, may keep set-id bits and a capability on new content: only
// the writer's own may.
bool may_carry_privileges(const struct stat& file);
// The mode new content in place of the file may take: its own, less the set-id bits it may not
// carry.
mode_t mode_for_new_content(const struct stat& file);

// Gives the open file the owner and group of the old file, whose status is `old`. Asked when
// the output is created, to choose how to replace the old file: the new file stays private
// (0600) until its data is whole.
process::Result<Keeping> take_owner(int fd, const struct stat& old);

// Gives the open file all the old file has, as `old_fd` (any descriptor on it, O_PATH too)
// shows it now: asked once the data is written and synced, just before the new file takes the
// name, so that a mode or ACL changed meanwhile is the one kept, and set-id bits only ever
// stand on complete data. A file system that cannot keep an owner, a mode or an attribute
// (FAT's kind) still gives `kept` when the file, as it reports it, grants nobody more than the
// old one.
process::Result<Adoption> adopt_metadata(int fd, int old_fd);

// Before the old file `fd`, whose status is `old`, is written over in place: takes its set-id
// bits and capability off when it may not carry them; true when it had any. Where the writer
// may not take them, the kernel does at the first write.
process::Result<bool> withhold_privileges(int fd, const struct stat& old);

}  // namespace files
