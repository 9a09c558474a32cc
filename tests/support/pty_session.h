// The real program in a pseudo-terminal, its output read through a terminal emulator.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/temp_folder.h"
#include "support/vterm_screen.h"

namespace testing_support {

// When output the test read was written, on now_ms()'s clock: after `earliest`, when a read last
// found the terminal empty, and by `latest`, when it was read. A busy machine that delays the
// test's reads widens the span; it cannot move the write out of it.
struct Moment {
  int64_t earliest = 0;
  int64_t latest = 0;
};

struct SessionOptions {
  int columns = 80;
  int rows = 25;
  std::string folder = ".";       // the program's working folder
  std::string before;             // bytes already on the terminal before the program starts
  long file_size_limit = -1;      // RLIMIT_FSIZE for the program, in bytes
  long address_space_limit = -1;  // RLIMIT_AS for the program, in bytes
  std::string stdin_file;         // standard input from this file instead of the terminal
  std::string stdout_file;        // standard output into this file instead of the terminal
  std::string stderr_file;        // standard error into this file instead of the terminal
  std::vector<int> closed;        // standard descriptors the program is started without
  // Added to the program's environment; by default no sound server, so that tests are silent.
  // HOME and XDG_RUNTIME_DIR are folders of the session's own unless given here.
  std::vector<std::pair<std::string, std::string>> env = {{"PULSE_SERVER", "unix:/nonexistent"}};
  // Taken out of the program's environment, after those: a login without a desktop session
  // has no XDG_RUNTIME_DIR.
  std::vector<std::string> unset;
  // The terminal's type, as the emulator behind the pseudo-terminal is xterm's kin; empty: unset.
  std::string term = "xterm-256color";
  std::string run_as;   // a user to run the program as, with that user's groups
  std::string program;  // another copy of the program, e.g. one that user may run
  // An interactive shell with job control instead of the program, prompt "$ ": the test types
  // the program's path, and Ctrl+Z and `fg` work as for a user.
  bool in_shell = false;
  // The program as the one job of a parent that, unlike a shell, leaves the terminal's settings
  // alone when the job stops: what the test sees meanwhile is what the program gave back.
  bool as_job = false;
};

class PtySession {
 public:
  explicit PtySession(const SessionOptions& options = {});
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Types the keys, waiting while the terminal's input buffer is full.
  void send(std::string_view keys);
  // Changes the terminal's size, and the emulator's, as a window resize does.
  void resize(int columns, int rows);
  // Bytes shown on the terminal behind the program's back, as another program writing to it.
  void write_to_terminal(std::string_view bytes);
  // Reads the program's output until the condition holds; false after the timeout.
  bool wait_until(const std::function<bool()>& condition, int timeout_ms = 4000);
  bool wait_for_text(int column, int row, std::string_view text, int timeout_ms = 4000);
  bool wait_for_row(int row, std::string_view text, int timeout_ms = 4000);
  // Waits until some row holds the text; returns that row, or 0.
  int wait_for(std::string_view text, int timeout_ms = 4000);
  // Waits past the title screen to the menu's prompt.
  bool reach_menu();
  // Reads the program's output until the program sleeps in a wait, having read something
  // since the keys last typed, with nothing left unread on either side of the terminal and
  // nothing of its output unshown: what it draws before a wait is then all on the screen.
  // False after the timeout.
  bool wait_until_waiting(int timeout_ms = 4000);
  // Bytes typed that the terminal holds for the program, not yet read.
  int unread_input() const;
  // Reads until everything the terminal has been given to show so far is read, its echo of
  // typed keys too: a sequence that changes nothing, written after it, has come back.
  bool read_all_shown(int timeout_ms = 4000);
  // Reads output for a while, whatever comes: only where no event says the wait is over.
  void settle(int ms);
  // Waits for the program to end; returns the wait status, or -1 after the timeout.
  int wait_exit(int timeout_ms = 4000);
  bool settings_restored() const;
  // Puts the terminal's settings back as they were before the program, as a shell does.
  void restore_settings() const;
  // The CPU time the program used, once it has ended.
  double cpu_seconds() const { return cpu_seconds_; }
  void close_terminal();
  pid_t pid() const { return pid_; }
  // The program's process: in a shell or as a job, the child of pid(); -1 when there is none.
  pid_t program_pid() const;
  // Waits until the process is stopped; false after the timeout.
  bool wait_stopped(pid_t pid, int timeout_ms = 4000);

  VtermScreen& screen() { return screen_; }
  // How many bytes the program wrote to the terminal, as read so far.
  size_t bytes_received() const { return received_; }
  // When each bell so far was written, in order.
  const std::vector<Moment>& bell_moments() const { return bell_moments_; }
  // When the output read last was written: what a wait saw come true came with it.
  Moment last_output() const { return last_output_; }

 private:
  void pump(int timeout_ms);

  // The program's home and runtime folder (what the sound library writes lands there), removed
  // with the session.
  TempFolder own_;
  VtermScreen screen_;
  size_t received_ = 0;
  int64_t seen_empty_ms_ = 0;  // before the last read that found nothing
  Moment last_output_;
  std::vector<Moment> bell_moments_;
  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  bool in_shell_ = false;
  bool as_job_ = false;
  // What the program had read when keys were last typed, until it is seen to read more.
  long long read_before_keys_ = -1;
  int status_ = -1;
  double cpu_seconds_ = 0;
  termios before_;
};

// The path of the program under test.
const char* program_path();

// Makes the user, and the group when given (as one of the user's groups), unless they exist.
// False when that fails, e.g. when not root.
bool ensure_user(const std::string& user, const std::string& group = "");
// A copy of the program in a folder anyone may read, for other users to run; removed at the end.
class ProgramCopy {
 public:
  ProgramCopy();
  ~ProgramCopy();
  const std::string& path() const { return path_; }

 private:
  std::string folder_;
  std::string path_;
};

}  // namespace testing_support
