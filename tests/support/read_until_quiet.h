#pragma once

#include <poll.h>
#include <unistd.h>

#include <string>

// What a pseudo-terminal's master side receives until nothing more comes for quiet_ms: each write
// on the other side may arrive on a read of its own.
inline std::string read_until_quiet(int master, int quiet_ms) {
  std::string all;
  pollfd fd = {master, POLLIN, 0};
  while (poll(&fd, 1, quiet_ms) > 0) {
    char bytes[4096];
    ssize_t n = read(master, bytes, sizeof bytes);
    if (n <= 0) break;
    all.append(bytes, static_cast<size_t>(n));
  }
  return all;
}
