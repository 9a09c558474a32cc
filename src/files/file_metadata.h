// A new file made to look like the one it replaces: owner, group, extended attributes (the
// POSIX ACL among them) and mode, with nothing the old one lacked.
#pragma once

#include <sys/stat.h>

#include "process/outcome.h"

namespace files::file_metadata {

// `kept`: the file now has all of it. `cannot_keep`: the user may not give some of it (an
// owner, a group, an attribute), so only writing over the old file keeps it. A call that failed
// for another reason is a failed outcome.
enum class Keeping { kept, cannot_keep };

// Gives the open file the owner and group of the old file, whose status is `old`. Asked when
// the output is created, to choose how to replace the old file: the new file stays private
// (0600) until its data is whole.
process::Result<Keeping> take_owner(int fd, const struct stat& old);

// Gives the open file all the old file has, as `old_fd` (any descriptor on it, O_PATH too)
// shows it now: asked once the data is written and synced, just before the new file takes the
// name, so that a mode or ACL changed meanwhile is the one kept, and set-id bits only ever
// stand on complete data.
process::Result<Keeping> adopt(int fd, int old_fd);

}  // namespace files::file_metadata
