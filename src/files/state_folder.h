// Where the copy of a file being written over in place goes when the file's own folder takes
// no new name: the user's state folder, $XDG_STATE_HOME/marrowtindale, by default
// ~/.local/state/marrowtindale. The copy must outlive a power loss, so the folder is never one
// that a reboot empties.
#pragma once

#include <string>

namespace files::state_folder {

// The folder, made (mode 0700, durably) when missing; empty, with errno set, when there is no
// such folder or it would not keep files across a reboot (a tmpfs, /tmp).
std::string copies();

}  // namespace files::state_folder
