// The one owner of the controlling terminal: opens /dev/tty, saves its settings, installs the
// signal handlers and the program's mode, and undoes all of it in reverse when destroyed.
#pragma once

#include <signal.h>
#include <termios.h>

#include <deque>
#include <memory>
#include <string_view>

#include "console/terminal_interface.h"
#include "process/descriptor.h"
#include "process/outcome.h"

namespace console {

// The steps at which taking the terminal fails, for the caller to tell apart: /dev/tty does not
// open, or is no terminal (the process has none); the pipe the signals arrive through cannot be
// made.
inline constexpr std::string_view kOpenTerminalStep = "open /dev/tty";
inline constexpr std::string_view kSignalPipeStep = "pipe2";

// True when the terminal is a Linux virtual console, whose own bell can be tuned: it answers the
// console's keyboard-type query.
bool answers_keyboard_type(int fd);

class TerminalSession final : public TerminalInterface {
 public:
  // The session, or the step that failed (one of those above), having undone what it had
  // done. `is_virtual_console` tells a Linux console from other terminals.
  static process::Result<std::unique_ptr<TerminalSession>> open(
      bool (*is_virtual_console)(int fd) = answers_keyboard_type);
  ~TerminalSession() override;
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  void write(std::string_view bytes) override;
  WaitResult wait(WaitFor what, int timeout_ms, int fd) override;
  process::Outcome read_available(std::string& out) override;
  int64_t now_ms() override;
  TerminalSize size() override;
  void set_signal_keys(bool enabled) override;
  void discard_unread_input() override;
  void reenter_program_mode() override;
  void suspend() override;

 private:
  TerminalSession() = default;
  process::Outcome open_terminal(bool (*is_virtual_console)(int fd));
  process::Outcome open_signal_pipe();
  void install_handlers();
  void enter_program_mode();
  void undo();
  void restore_settings_and_region();
  void apply_settings();
  void set_settings(const termios& settings);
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
