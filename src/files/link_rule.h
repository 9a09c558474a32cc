// Symbolic links in a path followed by the program itself, under the kernel's rule for shared
// folders (protected_symlinks) at every step: anyone may plant a link in a sticky folder that
// anyone may write, so such a link is followed only when it belongs to the user or to the
// folder's owner, whether it names the file or a folder on the way to it.
#pragma once

#include <string>

namespace files {

// Replaces the path by one with no link in it, as far as its parts exist; false when a link on
// the way may not be followed, or there are too many.
bool resolve_links(std::string& path);

}  // namespace files
