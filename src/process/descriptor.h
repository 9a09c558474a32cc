// A descriptor the program opened, closed when its owner is done with it.
#pragma once

#include <utility>

#include "process/outcome.h"

namespace process {

class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { reset(); }
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes it now; a close that fails has nothing left to tell, so errno stays as it was and
  // the error that led here can still be read.
  void reset();
  // Closes it now and says what close said, for where a failed close is a failure of the work
  // (data the disk refused only then). Never made again on EINTR: the descriptor is released
  // even then. errno is left as close left it.
  Outcome close();

 private:
  int fd_ = -1;
};

}  // namespace process
