// Names walked a part at a time with descriptors, symbolic links followed by the program itself
// under the kernel's rule for shared folders (protected_symlinks) at every step: anyone may plant
// a link in a sticky folder that anyone may write, so such a link is followed only when it
// belongs to the user or to the folder's owner, whether it names the file or a folder on the way
// to it. What the walk found is then used through its descriptors, never by its name again, so
// a name swapped meanwhile for a link leads nowhere else.
#pragma once

#include <string>

#include "process/descriptor.h"
#include "process/outcome.h"

namespace files {

// Where a name leads: the folder that holds its last part, and what that part is.
struct Place {
  process::Descriptor folder;  // O_PATH, on the folder itself
  std::string folder_path;     // its name with no link in it, for messages and the copy's name
  std::string base;            // the last part, never a link
  process::Descriptor object;  // O_PATH on the file the last part names; not valid when none
};

// Fails when a link on the way may not be followed or there are too many, when a folder on the
// way is missing, or when the name has no last part ("/", "a/..").
process::Result<Place> walk(const std::string& name);

// Opens the last part of `place` with `flags` (O_NOFOLLOW added) and proves by its status that
// it is the object the walk found; ESTALE when the name leads elsewhere now.
process::Result<process::Descriptor> reopen(const Place& place, int flags);

}  // namespace files
