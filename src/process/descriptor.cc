/*
 * Both ways of closing set fd_ to -1 before the system call, so a repeated call cannot close a
 * reused number.
 */
#include "process/descriptor.h"

#include <unistd.h>

#include <cerrno>

namespace process {

void Descriptor::reset() {
  if (fd_ < 0) return;
  int error = errno;
  ::close(std::exchange(fd_, -1));
  errno = error;
}

Outcome Descriptor::close() {
  if (::close(std::exchange(fd_, -1)) != 0) return Outcome::failed("close");
  return Outcome::worked();
}

}  // namespace process
