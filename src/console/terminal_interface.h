// What the console needs of a terminal: bytes out, bytes in, waits that say what happened, the
// clock and the size. The real terminal session implements it; tests give a fake one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "process/outcome.h"

namespace console {

// What a wait watches besides the signals.
enum class WaitFor {
  signals,         // nothing else: typed keys stay queued
  terminal_input,  // the terminal has bytes to read
  readable,        // another descriptor can be read
  writable,        // another descriptor can be written
};

enum class TerminalEvent {
  ready,           // what the wait watched is ready (or failed: the next call tells)
  timeout,         // the time ran out first
  resized,         // the window changed size
  stop_requested,  // Ctrl+Z: leave the screen to the shell, then call suspend()
  continued,       // the program goes on after a stop
  ending_signal,   // a signal that ends the program arrived
  lost,            // the terminal has gone away
};

struct WaitResult {
  TerminalEvent event = TerminalEvent::timeout;
  int signal = 0;  // for ending_signal
};

struct TerminalSize {
  int columns = 80;
  int rows = 25;
};

class TerminalInterface {
 public:
  virtual ~TerminalInterface() = default;

  // Writes all of it, unless the terminal is gone or a signal that ends the program arrives;
  // that signal is then given by the next wait.
  virtual void write(std::string_view bytes) = 0;
  // At most timeout_ms (negative: no limit); `fd` is the descriptor for readable/writable.
  virtual WaitResult wait(WaitFor what, int timeout_ms, int fd) = 0;
  // Appends what the terminal holds unread, without blocking; fails at "read" once the
  // terminal has gone away (EIO when it hung up).
  virtual process::Outcome read_available(std::string& out) = 0;
  virtual int64_t now_ms() = 0;
  virtual TerminalSize size() = 0;
  // Off while a single key is read, so Ctrl+C and Ctrl+\ arrive as keys; Ctrl+Z still stops.
  virtual void set_signal_keys(bool enabled) = 0;
  // Drops what was typed and not yet read.
  virtual void discard_unread_input() = 0;
  // After a stop or a resize: the program's settings and scroll region again.
  virtual void reenter_program_mode() = 0;
  // Gives the terminal back as it was found and stops the process; returns after `fg`.
  virtual void suspend() = 0;
};

}  // namespace console
