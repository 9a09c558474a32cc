#include "console/event_loop.h"

#include <algorithm>

#include "process/program_end.h"

namespace console {

EventLoop::EventLoop(TerminalInterface& terminal, Screen& screen)
    : terminal_(terminal), screen_(screen), start_ms_(terminal.now_ms()) {}

bool EventLoop::wait(WaitFor what, int timeout_ms, int fd) {
  screen_.flush();
  int64_t deadline = terminal_.now_ms() + timeout_ms;
  for (;;) {
    int left = timeout_ms < 0 ? -1 : static_cast<int>(std::max<int64_t>(0, deadline - now_ms()));
    WaitResult result = terminal_.wait(what, left, fd);
    if (result.event == TerminalEvent::ready) return true;
    if (result.event == TerminalEvent::timeout) {
      if (timeout_ms >= 0 && terminal_.now_ms() >= deadline) return false;
      continue;
    }
    act_on(result);
    screen_.flush();
  }
}

// What else happened to the terminal meanwhile (the continue after a stop, a resize while
// stopped) is taken too, so the screen is drawn again once, at the size it ends with.
void EventLoop::act_on(const WaitResult& first) {
  bool came_back = false;
  for (WaitResult result = first;; result = terminal_.wait(WaitFor::signals, 0, -1)) {
    switch (result.event) {
      case TerminalEvent::stop_requested:
        screen_.leave();
        terminal_.suspend();
        came_back = true;
        break;
      case TerminalEvent::continued:
      case TerminalEvent::resized:
        came_back = true;
        break;
      case TerminalEvent::ending_signal:
        throw process::ProgramEnd::by_signal(result.signal);
      case TerminalEvent::lost:
        terminal_lost();
      case TerminalEvent::ready:
      case TerminalEvent::timeout:
        if (came_back) on_terminal_back();
        return;
    }
  }
}

// The one place that handles the terminal coming back after a stop, or changing size: the
// shell or the terminal itself may have changed anything on the screen.
void EventLoop::on_terminal_back() {
  terminal_.reenter_program_mode();
  screen_.come_back();
}

void EventLoop::terminal_lost() {
  WaitResult result = terminal_.wait(WaitFor::signals, 0, -1);
  if (result.event == TerminalEvent::ending_signal)
    throw process::ProgramEnd::by_signal(result.signal);
  end_program(1);
}

void EventLoop::end_program(int status) {
  throw process::ProgramEnd::with_status(status);
}

int32_t EventLoop::elapsed_ms() {
  return static_cast<int32_t>(static_cast<uint32_t>(now_ms() - start_ms_));
}

void EventLoop::sleep_until(int64_t deadline_ms) {
  for (int64_t left = deadline_ms - now_ms(); left > 0; left = deadline_ms - now_ms()) {
    wait(WaitFor::signals, static_cast<int>(std::min<int64_t>(left, 1 << 30)));
  }
}

void EventLoop::service_signals() {
  wait(WaitFor::signals, 0);
}

bool EventLoop::wait_readable(int fd, int timeout_ms) {
  return wait(WaitFor::readable, timeout_ms, fd);
}

bool EventLoop::wait_writable(int fd, int timeout_ms) {
  return wait(WaitFor::writable, timeout_ms, fd);
}

}  // namespace console
