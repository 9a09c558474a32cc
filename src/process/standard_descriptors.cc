#include "process/standard_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace process {
namespace {

bool is_closed(int fd) {
  return fcntl(fd, F_GETFD) == -1 && errno == EBADF;
}

}  // namespace

Outcome open_missing_standard_descriptors(const char* null_device) {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (!is_closed(fd)) continue;
    // Takes the lowest free number, which is this one: those below it are open by now. It
    // stays open for the program's whole life, as standard descriptors do.
    if (::open(null_device, fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) < 0) {
      return Outcome::failed("open");
    }
  }
  return Outcome::worked();
}

}  // namespace process
