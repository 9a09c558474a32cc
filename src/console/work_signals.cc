/*
 * Both calls go to the active console; without one, the first does nothing and the second polls
 * the descriptor itself.
 */
#include "console/work_signals.h"

#include <poll.h>

#include "console/console.h"

namespace platform::terminal {

void service_signals() {
  if (Console* console = Console::active()) console->service_signals();
}

bool wait_for_readable(int fd, int timeout_ms) {
  if (Console* console = Console::active()) {
    return console->wait_for_descriptor(fd, WaitFor::readable, timeout_ms);
  }
  pollfd watched = {fd, POLLIN, 0};
  // Only a timeout gives false: a failed or interrupted poll returns -1 and counts as ready.
  return poll(&watched, 1, timeout_ms) != 0;
}

}  // namespace platform::terminal
