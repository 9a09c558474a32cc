#include "process/exit_record.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "engine/escapes.h"

namespace process {
namespace {

constexpr int kSlots = 8;

// A slot's name is written before it is marked live and unmarked before it is reused, so a
// handler never reads a half-written name.
struct Slot {
  std::atomic<bool> live{false};
  int folder = -1;
  char name[NAME_MAX + 1];
};

Slot slots[kSlots];

// Two buffers for the ending: the one being written is never the one a handler may read.
constexpr size_t kEndingCapacity = 64;
struct Ending {
  char bytes[kEndingCapacity];
  size_t size = 0;
};
Ending endings[2];
std::atomic<int> live_ending{-1};

std::atomic<int> terminal_fd{-1};
termios saved_settings;
std::atomic<unsigned> changes{0};
std::atomic<bool> overwriting{false};

// Called from a fatal signal's handler, on the way out: a write the terminal refuses leaves
// nothing to be done, and the rest is still tried.
void put(int fd, std::string_view text) {
  const char* bytes = text.data();
  size_t size = text.size();
  while (size > 0) {
    ssize_t n = write(fd, bytes, size);
    if (n <= 0) return;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
}

// Only the kernel sets a positive code, and only the program itself can send SI_TKILL to
// itself (raise, abort): the kernel refuses both codes to rt_sigqueueinfo from another
// process, while any sender may forge si_pid under SI_QUEUE, so a pid alone proves nothing.
bool own_fault(const siginfo_t& info) {
  return info.si_code > 0 || (info.si_code == SI_TKILL && info.si_pid == getpid());
}

}  // namespace

Outcome add_temporary(int folder, const char* name) {
  size_t length = std::strlen(name);
  if (length > NAME_MAX) return Outcome::failed("remember the temporary", ENAMETOOLONG);
  for (Slot& slot : slots) {
    if (slot.live.load()) continue;
    slot.folder = folder;
    std::memcpy(slot.name, name, length + 1);
    slot.live.store(true);
    return Outcome::worked();
  }
  return Outcome::failed("remember the temporary", EMFILE);
}

void forget_temporary(int folder, const char* name) {
  for (Slot& slot : slots) {
    if (slot.live.load() && slot.folder == folder && std::strcmp(slot.name, name) == 0) {
      slot.live.store(false);
      return;
    }
  }
}

// A temporary that cannot be unlinked on the way out stays: its hidden name beside the output
// says what it is, and nothing else can be done from a handler.
void remove_temporaries() {
  for (Slot& slot : slots) {
    // Nothing is left to tell about a temporary that cannot be removed as the program dies.
    if (slot.live.exchange(false)) (void)unlinkat(slot.folder, slot.name, 0);
  }
}

void begin_overwrite() {
  overwriting.store(true);
}

void end_overwrite() {
  overwriting.store(false);
}

bool fault_waits(const siginfo_t& info) {
  return overwriting.load() && !own_fault(info);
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

void mark_terminal_change(TerminalChange change, bool on) {
  if (on) {
    changes.fetch_or(change);
  } else {
    changes.fetch_and(~static_cast<unsigned>(change));
  }
}

void set_terminal_ending(std::string_view bytes) {
  if (bytes.size() > kEndingCapacity) {
    live_ending.store(-1);
    return;
  }
  int next = live_ending.load() == 0 ? 1 : 0;
  std::memcpy(endings[next].bytes, bytes.data(), bytes.size());
  endings[next].size = bytes.size();
  live_ending.store(next);
}

void forget_terminal_ending() {
  live_ending.store(-1);
}

void restore_terminal() {
  int fd = terminal_fd.exchange(-1);
  if (fd < 0) return;
  unsigned marked = changes.exchange(0);
  put(fd, engine::kResetAttributes);
  if (marked & kScrollRegion) put(fd, engine::kWholeScrollRegion);
  if (marked & kBellTone) put(fd, engine::kConsoleBellDefaults);
  int ending = live_ending.exchange(-1);
  if (ending >= 0) put(fd, std::string_view(endings[ending].bytes, endings[ending].size));
  // A terminal that refuses its settings is gone or no longer the program's: nothing is left
  // to put back.
  tcsetattr(fd, TCSADRAIN, &saved_settings);
}

}  // namespace process
