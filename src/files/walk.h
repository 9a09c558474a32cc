// Names walked a part at a time with descriptors, symbolic links followed by the program itself
// under the kernel's rule for shared folders (protected_symlinks) at every step: anyone may plant
// a link in a sticky folder that anyone may write, so such a link is followed only when it
// belongs to the user or to the folder's owner, whether it names the file or a folder on the way
// to it. What the walk found is then used through its descriptors, never by its name again, so
// a name swapped meanwhile for a link leads nowhere else. The kernel's other rules for such
// folders (protected_regular and protected_fifos) are kept here too, whatever it is set to.
#pragma once

#include <sys/stat.h>

#include <string>

#include "process/descriptor.h"
#include "process/outcome.h"

namespace files {

// Where a name leads: the folder that holds its last part, and what that part is.
struct Place {
  process::Descriptor folder;    // O_PATH, on the folder itself
  std::string folder_path;       // its name with no link in it, for messages and the copy's name
  std::string base;              // the last part, never a link
  process::Descriptor object;    // O_PATH on the file the last part names; not valid when none
  bool named_as_folder = false;  // the name, or the link it ended in, ends in "/"
};

// The steps a file in a shared folder is refused at.
inline constexpr std::string_view kOthersFileInSharedFolder =
    "another user's file in a shared folder";  // EACCES
inline constexpr std::string_view kLinkedFileInSharedFolder =
    "a file with other names in a shared folder";  // EMLINK
// The step a name ending in "/" fails at when what it names is no folder (ENOTDIR), or when
// nothing has that name yet: no file is made for a folder's name (EISDIR), nor read (ENOENT).
inline constexpr std::string_view kNamedAsFolder = "a folder's name for no folder";

// A rule that every folder a part of the name is looked up in must pass, those a link's text
// leads through among them, or the walk fails as the rule does.
using FolderRule = process::Outcome (*)(int folder);

// Fails when a link on the way may not be followed or there are too many, when a folder on the
// way is missing, when the name has no last part ("/", "a/.."), or when it ends in "/" and the
// last part is no folder (ENOTDIR; a missing one is named_as_folder).
process::Result<Place> walk(const std::string& name, FolderRule rule = nullptr);

// Whether the file `place` found, whose status is `file`, may be opened for output or replaced.
// In a shared folder (sticky, and writable by others) a regular file or FIFO that belongs to
// neither the user nor the folder's owner may not, for root too, as the kernel's value 1 of
// protected_regular and protected_fifos has it: someone else made it there, and could read or
// keep what is written. Nor may a regular file with other names there, which anyone may link
// from anywhere, a file of the user's own among them.
process::Outcome may_write(const Place& place, const struct stat& file);

// Opens the last part of `place` with `flags` (O_NOFOLLOW added) and proves by its status that
// it is the object the walk found; ESTALE when the name leads elsewhere now.
process::Result<process::Descriptor> reopen(const Place& place, int flags);

}  // namespace files
