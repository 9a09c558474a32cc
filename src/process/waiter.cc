#include "process/waiter.h"

#include <poll.h>

namespace process {
namespace {

// A poll that fails counts as ready: the read or write that follows meets the same trouble and
// says what it is.
bool wait_on(int fd, short events, int timeout_ms) {
  pollfd watched = {fd, events, 0};
  return poll(&watched, 1, timeout_ms) != 0;
}

}  // namespace

bool PlainWaiter::wait_readable(int fd, int timeout_ms) {
  return wait_on(fd, POLLIN, timeout_ms);
}

bool PlainWaiter::wait_writable(int fd, int timeout_ms) {
  return wait_on(fd, POLLOUT, timeout_ms);
}

}  // namespace process
