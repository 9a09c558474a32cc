/*
 * Runs status and flush calls through retry() and turns their results into an Outcome that names
 * the failing call.
 */
#include "files/calls.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "files/retry.h"
#include "process/descriptor.h"

namespace files {

using process::Outcome;

Outcome status_of(int fd, struct stat& info) {
  return retry([&] { return fstat(fd, &info); }) == 0 ? Outcome::worked()
                                                      : Outcome::failed("fstat");
}

Outcome fsync_of(int fd) {
  return retry([&] { return fsync(fd); }) == 0 ? Outcome::worked() : Outcome::failed("fsync");
}

Outcome sync_folder(int folder, int file_in_it) {
  process::Descriptor fd(
      retry([&] { return openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (fd.valid()) return fsync_of(fd.get());
  // A folder without read permission cannot be opened here, though a file in it may already be
  // open: syncfs then flushes that file's whole file system. A negative file_in_it rules this out.
  if (errno != EACCES || file_in_it < 0) return Outcome::failed("open");
  return retry([&] { return syncfs(file_in_it); }) == 0 ? Outcome::worked()
                                                        : Outcome::failed("syncfs");
}

bool file_system_cannot(int error) {
  return error == ENOSYS || error == EOPNOTSUPP || error == EPERM;
}

}  // namespace files
