#pragma once

#include <poll.h>
#include <unistd.h>

#include <string>
#include <string_view>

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

// Reads the master side into `all` until `text` has come: true once it has, false if the terminal
// ends first or nothing comes for a long while (only so that a broken terminal cannot hang a test).
inline bool read_until_shown(int master, std::string_view text, std::string& all) {
  pollfd fd = {master, POLLIN, 0};
  while (all.find(text) == std::string::npos) {
    if (poll(&fd, 1, 10000) <= 0) return false;
    char bytes[4096];
    ssize_t n = read(master, bytes, sizeof bytes);
    if (n <= 0) return false;
    all.append(bytes, static_cast<size_t>(n));
  }
  return true;
}

inline bool read_until_shown(int master, std::string_view text) {
  std::string all;
  return read_until_shown(master, text, all);
}

// What the master side received of everything written on `slave` before this call: a marker is
// written after it and read back, so nothing waits on the clock for a quiet spell.
inline std::string read_written_before(int master, int slave) {
  constexpr std::string_view kMarker = "<written-before>";
  if (write(slave, kMarker.data(), kMarker.size()) != static_cast<ssize_t>(kMarker.size())) {
    return "(marker not written)";
  }
  std::string all;
  if (!read_until_shown(master, kMarker, all)) return all + "(no marker)";
  return all.erase(all.find(kMarker));
}
