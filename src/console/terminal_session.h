// The one owner of the controlling terminal: opens /dev/tty, saves its settings, installs the
// signal handlers and the program's mode, and undoes all of it in reverse when destroyed.
#pragma once

#include <signal.h>
#include <termios.h>

#include <deque>
#include <stdexcept>

#include "console/terminal_interface.h"

namespace platform {

// The process has no terminal to work on.
class NoTerminal : public std::runtime_error {
 public:
  NoTerminal() : std::runtime_error("no terminal") {}
};

// True when the terminal is a Linux virtual console, whose own bell can be tuned: it answers the
// console's keyboard-type query.
bool answers_keyboard_type(int fd);

class TerminalSession final : public TerminalInterface {
 public:
  // Throws NoTerminal, having undone what it had done. `is_virtual_console` tells a Linux
  // console from other terminals.
  explicit TerminalSession(bool (*is_virtual_console)(int fd) = answers_keyboard_type);
  ~TerminalSession() override;
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  void write(std::string_view bytes) override;
  WaitResult wait(WaitFor what, int timeout_ms, int fd) override;
  bool read_available(std::string& out) override;
  int64_t now_ms() override;
  TerminalSize size() override;
  void set_signal_keys(bool enabled) override;
  void discard_unread_input() override;
  void reenter_program_mode() override;
  void suspend() override;

 private:
  void open_terminal(bool (*is_virtual_console)(int fd));
  void open_signal_pipe();
  void install_handlers();
  void enter_program_mode();
  void undo();
  void restore_settings_and_region();
  void apply_settings();
  void fit_scroll_region();
  void tune_console_bell(bool tuned);
  void drain_signal_pipe();
  bool ending_signal_queued() const;
  bool take_queued(WaitResult& result);

  int tty_ = -1;
  int pipe_[2] = {-1, -1};
  termios saved_{};
  termios program_{};
  bool settings_saved_ = false;
  bool in_program_mode_ = false;
  bool handlers_installed_ = false;
  bool scroll_region_set_ = false;
  bool linux_console_ = false;  // a virtual console, whose bell can be tuned
  bool bell_tuned_ = false;
  bool signal_keys_ = true;
  bool ending_ = false;  // an ending signal was given out: writes no longer wait long
  struct sigaction old_actions_[NSIG] = {};
  std::deque<int> queued_signals_;
};

}  // namespace platform
