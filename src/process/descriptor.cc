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

int Descriptor::close() {
  return ::close(std::exchange(fd_, -1));
}

}  // namespace process
