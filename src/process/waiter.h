// What work that may block calls to keep hearing signals: a read or write waits through it, and
// long work gives it a moment between blocks. The console implements it, so a stop, a resize
// or an ending signal is acted on meanwhile; it may end the program by throwing ProgramEnd.
#pragma once

namespace process {

class Waiter {
 public:
  virtual ~Waiter() = default;

  // Acts on the signals that have arrived, without waiting.
  virtual void service_signals() = 0;
  // Waits until the descriptor can be read, or written, at most timeout_ms (negative: no
  // limit). True when it is ready (or failed: the read or write tells).
  virtual bool wait_readable(int fd, int timeout_ms) = 0;
  virtual bool wait_writable(int fd, int timeout_ms) = 0;
};

// For tools and tests that run without a console: waits on the descriptor alone.
class PlainWaiter final : public Waiter {
 public:
  void service_signals() override {}
  bool wait_readable(int fd, int timeout_ms) override;
  bool wait_writable(int fd, int timeout_ms) override;
};

}  // namespace process
