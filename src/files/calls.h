// The calls every part of the files layer makes the same way: retried when a signal interrupts
// them, and saying what happened as an Outcome.
#pragma once

#include <sys/stat.h>

#include "process/outcome.h"

namespace files {

process::Outcome status_of(int fd, struct stat& info);
process::Outcome fsync_of(int fd);

// The folder's entries reach the disk: by its fsync, or where it may not be read (a folder of
// mode 0730, say), by syncing the whole file system through `file_in_it`, when there is one
// (-1: none, and the refusal is the failure).
process::Outcome sync_folder(int folder, int file_in_it);

// What a file system says of a call it does not have (FUSE's fusefat: ENOSYS) or refuses for
// every file (FAT-like ones: EPERM).
bool file_system_cannot(int error);

}  // namespace files
