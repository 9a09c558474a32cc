// The one owner of the controlling terminal: opens /dev/tty, saves its settings, installs the
// signal handlers and the program's mode, and undoes all of it in reverse when destroyed.
#pragma once

#include <signal.h>
#include <termios.h>

#include <deque>
#include <memory>

#include "console/terminal_interface.h"
#include "process/descriptor.h"

namespace console {

// Why the program could not take the terminal.
struct SessionFailure {
  enum class Step {
    no_terminal,     // /dev/tty does not open, or is no terminal: the process has none
    no_signal_pipe,  // the pipe the signals arrive through could not be made
  } step = Step::no_terminal;
  int error = 0;  // errno
};

// True when the terminal is a Linux virtual console, whose own bell can be tuned: it answers the
// console's keyboard-type query.
bool answers_keyboard_type(int fd);

class TerminalSession final : public TerminalInterface {
 public:
  // The session, or null with `failure` saying why, having undone what it had done.
  // `is_virtual_console` tells a Linux console from other terminals.
  static std::unique_ptr<TerminalSession> open(
      SessionFailure& failure, bool (*is_virtual_console)(int fd) = answers_keyboard_type);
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
  TerminalSession() = default;
  bool open_terminal(bool (*is_virtual_console)(int fd));
  bool open_signal_pipe();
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

  process::Descriptor tty_;
  process::Descriptor signal_reader_;  // the pipe the handlers write signal numbers into
  process::Descriptor signal_writer_;
  termios saved_{};
  termios program_{};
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

}  // namespace console
