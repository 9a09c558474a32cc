/*
 * Drives /dev/tty through one shared descriptor and two sets of settings, the saved ones and the
 * program's. Signal handlers for ordinary signals only put the signal's number in a pipe;
 * service_signals() reads it back in normal code, where stopping, resizing and ending may run
 * hooks and write freely. Each wait polls that pipe, so a signal is handled while the program is
 * idle. open() must come first, then enter_program_mode(), as nothing is restored until settings
 * have been saved. Ordinary endings go through run_exit_hooks(); a fatal signal restores the
 * terminal inside its handler.
 */
#include "platform/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/screen_writer.h"

namespace platform::terminal {
namespace {

int tty_fd = -1;
int signal_pipe[2] = {-1, -1};
termios saved_settings;
termios program_settings;
bool settings_saved = false;
bool scroll_region_set = false;
Hook leave_hook = nullptr;
Hook return_hook = nullptr;
Hook exit_hooks[8];
int exit_hook_count = 0;
Hook emergency_hook = nullptr;
// Set once by the first ending, so a hook that itself ends the program does not run the hooks
// again.
bool ending = false;

constexpr int kForwardedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH};
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr char kResetRegion[] =
    "\x1b"
    "7\x1b[r\x1b"
    "8";

void forward_signal(int sig) {
  // The handler may interrupt code between a failed call and its test of errno, as in the EINTR
  // loops below.
  int saved_errno = errno;
  unsigned char byte = static_cast<unsigned char>(sig);
  // The pipe does not block: when it is full the byte is dropped and the handler still returns.
  ssize_t ignored = write(signal_pipe[1], &byte, 1);
  (void)ignored;
  errno = saved_errno;
}

void on_fatal_signal(int sig) {
  if (emergency_hook) emergency_hook();
  if (tty_fd >= 0) {
    ssize_t ignored = write(tty_fd, "\x1b[0m", 4);
    if (scroll_region_set) ignored = write(tty_fd, kResetRegion, sizeof kResetRegion - 1);
    (void)ignored;
    if (settings_saved) tcsetattr(tty_fd, TCSADRAIN, &saved_settings);
  }
  // With the default action back, raising the signal again ends the process by that signal, which
  // its parent can see. SA_NODEFER keeps it unblocked here, so it acts at once.
  signal(sig, SIG_DFL);
  raise(sig);
}

void install(int sig, void (*handler)(int), int flags) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
}

void install_handlers() {
  // Without SA_RESTART a blocked read or write returns EINTR, which the loops in this code expect.
  for (int sig : kForwardedSignals) install(sig, forward_signal, 0);
  for (int sig : kFatalSignals) install(sig, on_fatal_signal, SA_RESETHAND | SA_NODEFER);
  // A closed pipe on standard output and a file-size limit are to be reported as failed
  // writes, not to kill the program with the terminal left in raw mode.
  install(SIGPIPE, SIG_IGN, 0);
  install(SIGXFSZ, SIG_IGN, 0);
}

int terminal_rows() {
  winsize size;
  // An unknown size counts as exactly 25 rows, for which no scroll region is set.
  if (ioctl(tty_fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0) return kScreenRows;
  return size.ws_row;
}

// On a terminal taller than the screen, writing past row 25 must scroll only rows 1 to 25.
void fit_scroll_region() {
  bool wanted = terminal_rows() > kScreenRows;
  if (wanted) {
    // Setting a region moves the cursor home, so the sequence saves the cursor first and restores
    // it afterwards.
    write_out(
        "\x1b"
        "7\x1b[1;25r\x1b"
        "8");
  } else if (scroll_region_set) {
    write_out(kResetRegion);
  }
  scroll_region_set = wanted;
}

void apply_program_settings() {
  tcsetattr(tty_fd, TCSADRAIN, &program_settings);
  fit_scroll_region();
}

void come_back() {
  apply_program_settings();
  if (return_hook) return_hook();
}

void restore_terminal() {
  if (tty_fd < 0 || !settings_saved) return;
  if (scroll_region_set) write_out(kResetRegion);
  scroll_region_set = false;
  tcsetattr(tty_fd, TCSADRAIN, &saved_settings);
}

void run_exit_hooks() {
  if (ending) return;
  ending = true;
  // Hooks run in the order they were added, before the leave hook, while the terminal is still in
  // the program's mode.
  for (int i = 0; i < exit_hook_count; ++i) exit_hooks[i]();
  if (leave_hook) leave_hook();
  restore_terminal();
}

[[noreturn]] void end_by_signal(int sig) {
  run_exit_hooks();
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  // Reached only if the raised signal did not end the process; SIGTERM, 15, then gives the shell's
  // usual status 143.
  _exit(128 + sig);
}

void suspend() {
  if (leave_hook) leave_hook();
  restore_terminal();
  // The forwarding handler would only queue another byte; the default action really stops the
  // process.
  signal(SIGTSTP, SIG_DFL);
  raise(SIGTSTP);
  // Here again after fg.
  install(SIGTSTP, forward_signal, 0);
  come_back();
}

void handle_signal(int sig) {
  switch (sig) {
    case SIGTSTP:
      suspend();
      break;
    case SIGCONT:
      // Serves also after a stop that suspend() did not make, such as SIGSTOP, when the shell may
      // have changed the settings.
      come_back();
      break;
    case SIGWINCH:
      fit_scroll_region();
      break;
    default:
      end_by_signal(sig);
  }
}

[[noreturn]] void terminal_lost() {
  // A queued SIGHUP ends the program by that signal here, before the plain status 1 below.
  service_signals();  // a hang-up usually comes with it
  end_program(1);
}

int64_t monotonic_ns() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

}  // namespace

bool open() {
  tty_fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty_fd < 0 || !isatty(tty_fd)) return false;
  if (pipe2(signal_pipe, O_NONBLOCK | O_CLOEXEC) != 0) return false;
  install_handlers();
  return true;
}

void enter_program_mode() {
  if (tcgetattr(tty_fd, &saved_settings) != 0) return;
  settings_saved = true;
  program_settings = saved_settings;
  program_settings.c_lflag &= ~(ECHO | ECHONL | ICANON | IEXTEN);
  // NOFLSH keeps keys already typed in the queue when a signal key is pressed.
  program_settings.c_lflag |= ISIG | NOFLSH;
  // Return and line feed arrive as different bytes, and Ctrl+S and Ctrl+Q as keys.
  program_settings.c_iflag &= ~(ICRNL | INLCR | IGNCR | IXON);
  // The screen writer sends its own carriage returns: no output processing, which would cut
  // every write at each line feed.
  program_settings.c_oflag &= ~OPOST;
  // A read blocks for the first byte, then returns whatever is there without a timer.
  program_settings.c_cc[VMIN] = 1;
  program_settings.c_cc[VTIME] = 0;
  apply_program_settings();
}

void set_signal_keys(bool enabled) {
  if (!settings_saved) return;
  // Changes a copy, so program_settings keeps the signal keys live.
  termios settings = program_settings;
  if (!enabled) settings.c_lflag &= ~ISIG;
  tcsetattr(tty_fd, TCSANOW, &settings);
}

void write_out(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(tty_fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the terminal is gone; the next read ends the program
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

bool wait_for_input(int timeout_ms) {
  return wait_for_readable(tty_fd, timeout_ms);
}

bool wait_for_readable(int fd, int timeout_ms) {
  int64_t deadline = monotonic_ms() + timeout_ms;
  for (;;) {
    // Worked out afresh on each turn, so signals do not lengthen the wait: with 250 ms asked and a
    // signal after 100, the next poll gets 150.
    int wait = timeout_ms < 0 ? -1 : static_cast<int>(deadline - monotonic_ms());
    if (timeout_ms >= 0 && wait < 0) wait = 0;
    pollfd fds[2] = {{fd, POLLIN, 0}, {signal_pipe[0], POLLIN, 0}};
    int ready = poll(fds, 2, wait);
    if (ready < 0 && errno != EINTR) terminal_lost();
    // After EINTR revents is still zero; the loop turns and the next poll finds the byte in the
    // pipe.
    if (fds[1].revents & POLLIN) service_signals();
    if (fds[0].revents & POLLNVAL) terminal_lost();
    // A hang-up or error is "ready" too: the read that follows tells what it is.
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) return true;
    if (ready == 0) return false;
  }
}

void read_available(std::string& out) {
  char buffer[4096];
  for (;;) {
    ssize_t n = read(tty_fd, buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, static_cast<size_t>(n));
      return;
    }
    if (n < 0 && errno == EINTR) continue;
    terminal_lost();
  }
}

int64_t monotonic_ms() {
  return monotonic_ns() / 1000000;
}

void sleep_until(int64_t deadline_ms) {
  int64_t deadline_ns = deadline_ms * 1000000;
  // The remaining time is split for ppoll: 1500000000 ns becomes 1 s and 500000000 ns. A signal
  // wakes it early and the loop sleeps the rest.
  for (int64_t left = deadline_ns - monotonic_ns(); left > 0; left = deadline_ns - monotonic_ns()) {
    timespec wait = {static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
    pollfd fd = {signal_pipe[0], POLLIN, 0};
    if (ppoll(&fd, 1, &wait, nullptr) > 0) service_signals();
  }
}

void service_signals() {
  unsigned char sigs[64];
  ssize_t n;
  // An empty pipe makes read fail instead of blocking, which ends the loop.
  while ((n = read(signal_pipe[0], sigs, sizeof sigs)) > 0) {
    for (ssize_t i = 0; i < n; ++i) handle_signal(sigs[i]);
  }
}

void set_leave_hook(Hook hook) {
  leave_hook = hook;
}

void set_return_hook(Hook hook) {
  return_hook = hook;
}

void add_exit_hook(Hook hook) {
  if (exit_hook_count < 8) exit_hooks[exit_hook_count++] = hook;
}

void set_emergency_hook(Hook hook) {
  emergency_hook = hook;
}

void end_program(int status) {
  run_exit_hooks();
  std::exit(status);
}

}  // namespace platform::terminal
