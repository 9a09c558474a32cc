#include "process/exit_record.h"

#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace platform::exit_record {
namespace {

constexpr int kSlots = 8;

// A slot's path is written before it is marked live and unmarked before it is reused, so a
// handler never reads a half-written path.
struct Slot {
  std::atomic<bool> live{false};
  char path[PATH_MAX];
};

Slot slots[kSlots];

std::atomic<int> terminal_fd{-1};
termios saved_settings;
std::atomic<unsigned> changes{0};

constexpr char kResetColours[] = "\x1b[0m";
constexpr char kResetScrollRegion[] =
    "\x1b"
    "7\x1b[r\x1b"
    "8";
constexpr char kResetBell[] = "\x1b[10]\x1b[11]";

void put(int fd, const char* bytes, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, bytes, size);
    if (n <= 0) return;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
}

}  // namespace

bool add_temporary(const char* path) {
  size_t length = std::strlen(path);
  if (length >= PATH_MAX) return false;
  for (Slot& slot : slots) {
    if (slot.live.load()) continue;
    std::memcpy(slot.path, path, length + 1);
    slot.live.store(true);
    return true;
  }
  return false;
}

void forget_temporary(const char* path) {
  for (Slot& slot : slots) {
    if (slot.live.load() && std::strcmp(slot.path, path) == 0) {
      slot.live.store(false);
      return;
    }
  }
}

void remove_temporaries() {
  for (Slot& slot : slots) {
    if (slot.live.exchange(false)) unlink(slot.path);
  }
}

void set_terminal(int fd, const termios& saved) {
  terminal_fd.store(-1);
  saved_settings = saved;
  terminal_fd.store(fd);
}

void forget_terminal() {
  terminal_fd.store(-1);
  changes.store(0);
}

void mark_change(TerminalChange change, bool on) {
  if (on) {
    changes.fetch_or(change);
  } else {
    changes.fetch_and(~static_cast<unsigned>(change));
  }
}

void restore_terminal() {
  int fd = terminal_fd.exchange(-1);
  if (fd < 0) return;
  unsigned marked = changes.exchange(0);
  put(fd, kResetColours, sizeof kResetColours - 1);
  if (marked & kScrollRegion) put(fd, kResetScrollRegion, sizeof kResetScrollRegion - 1);
  if (marked & kBellTone) put(fd, kResetBell, sizeof kResetBell - 1);
  if (marked & kMidLine) put(fd, "\r\n", 2);
  tcsetattr(fd, TCSADRAIN, &saved_settings);
}

}  // namespace platform::exit_record
