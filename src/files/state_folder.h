// Where the copy of a file being written over in place goes when the file's own folder takes
// no new name: the user's state folder, $XDG_STATE_HOME/marrowtindale, by default
// ~/.local/state/marrowtindale. The copy must outlive a power loss, so the folder is never one
// that a reboot empties; and no one else may remove or swap it, so it is the user's own and
// writable by no one else.
#pragma once

#include <string>
#include <string_view>

#include "process/descriptor.h"
#include "process/outcome.h"

namespace files {

// The steps a refused state folder fails at.
inline constexpr std::string_view kEmptiedAtBoot = "state folder emptied at boot";  // EXDEV
inline constexpr std::string_view kNotPrivate = "state folder not private";         // EPERM

struct StateFolder {
  process::Descriptor fd;  // opened to read, so that it can be synced
  std::string path;
};

// Where the folder is, by the environment; empty when nothing says.
std::string state_folder_location();

// The folder, made (mode 0700, durably) when missing, narrowed to 0700 when it is the user's own
// but open to others. Fails when there is no such folder, when it would not keep files across a
// reboot (a tmpfs, /tmp), or when it, or a folder on the way to it from the root, belongs to
// someone else or may be written by someone else (but a sticky one of root's, and one whose
// group is the user's alone); then nothing is made.
process::Result<StateFolder> open_state_folder();

}  // namespace files
