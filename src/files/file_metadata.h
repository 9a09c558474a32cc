// A new file made to look like the one it replaces: owner, group, extended attributes (the
// POSIX ACL among them) and mode, with nothing the old one lacked.
#pragma once

#include <sys/stat.h>

#include <string>

namespace files::file_metadata {

// `kept`: the file now has all of it. `cannot_keep`: the user may not give some of it (an
// owner, a group, an attribute), so only writing over the old file keeps it. `failed`: a call
// failed for another reason, errno tells.
enum class Keeping { kept, cannot_keep, failed };

// Gives the open file what the file at `old_path`, whose status is `old`, has. Asked once
// before the data is written, to choose how to replace the old file, and again after it: a
// write drops set-id bits and capabilities.
Keeping adopt(int fd, const std::string& old_path, const struct stat& old);

}  // namespace files::file_metadata
