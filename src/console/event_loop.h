// The console's one place of waiting: for the terminal, another descriptor, the clock or the
// signals alone. What is drawn is sent before every wait. Meanwhile it handles what happens to
// the terminal: a stop leaves the screen to the shell and draws it again after `fg`, a resize
// draws it again, and an ending signal or a lost terminal ends the program. It is the one place
// that throws ProgramEnd, also for the ends the dialogues decide.
#pragma once

#include <cstdint>

#include "console/screen.h"
#include "console/terminal_interface.h"
#include "process/waiter.h"

namespace console {

class EventLoop final : public process::Waiter {
 public:
  EventLoop(TerminalInterface& terminal, Screen& screen);
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // True when what the wait watched is ready, false after the timeout (negative: none).
  bool wait(WaitFor what, int timeout_ms, int fd = -1);
  // The terminal went away: the program ends, by the hang-up that usually comes with it.
  [[noreturn]] void terminal_lost();
  // Ends the program normally with this status, by unwinding to main.
  [[noreturn]] void end_program(int status);

  int64_t now_ms() { return terminal_.now_ms(); }
  // Milliseconds since the loop was made, wrapping in 32 bits.
  int32_t elapsed_ms();
  // Typed keys stay queued meanwhile.
  void sleep_until(int64_t deadline_ms);

  void service_signals() override;
  bool wait_readable(int fd, int timeout_ms) override;
  bool wait_writable(int fd, int timeout_ms) override;

 private:
  void act_on(const WaitResult& result);
  void on_terminal_back();

  TerminalInterface& terminal_;
  Screen& screen_;
  int64_t start_ms_;
};

}  // namespace console
