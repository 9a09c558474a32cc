#include "console/terminal_session.h"

#include <fcntl.h>
#include <linux/kd.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "engine/escapes.h"
#include "engine/screen_geometry.h"
#include "engine/tone.h"
#include "process/exit_record.h"
#include "process/thread_signals.h"

namespace console {
namespace {

// The handlers' only link to the session: where a signal's number is written.
std::atomic<int> signal_pipe_writer{-1};

// Asynchronous signals whose default action ends the process: they go through the pipe, and
// the program unwinds. The real-time ones are added at run time.
constexpr int kEndingSignals[] = {SIGHUP,    SIGINT,  SIGQUIT,   SIGUSR1, SIGUSR2, SIGALRM, SIGTERM,
                                  SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR};
constexpr int kJobSignals[] = {SIGTSTP, SIGCONT, SIGWINCH};
// A closed pipe on standard output and a file-size limit are failed writes, not an end.
constexpr int kIgnoredSignals[] = {SIGPIPE, SIGXFSZ};

// How long writes may still wait for the terminal once the program is ending.
constexpr int kEndingWriteMs = 500;

void forward_signal(int sig) {
  int saved_errno = errno;
  unsigned char byte = static_cast<unsigned char>(sig);
  // Only a full pipe refuses the byte, and it already holds signals that wake the program; a
  // handler can do nothing more.
  ssize_t ignored = ::write(signal_pipe_writer.load(), &byte, 1);
  (void)ignored;
  errno = saved_errno;
}

// Nothing is left to act on a failure here: the process dies by the signal, or goes on to the
// default action of a fault that cannot be handled twice.
void on_fatal_signal(int sig, siginfo_t* info, void*) {
  if (process::fault_waits(*info)) return forward_signal(sig);
  // The default first: a fault while restoring ends the program instead of coming back here.
  signal(sig, SIG_DFL);
  process::restore_terminal();
  process::remove_temporaries();
  raise(sig);
}

template <typename F>
void for_each_handled_signal(F f) {
  for (int sig : kEndingSignals) f(sig, forward_signal);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) f(sig, forward_signal);
  for (int sig : kJobSignals) f(sig, forward_signal);
  // The program's own faults (process::kFaultSignals): nothing can unwind, so the handler
  // restores the terminal and removes the temporaries through the exit record, then dies by the
  // same signal. Sent by another process while a copy is written over an old file, one goes
  // through the pipe as the ending signals do, and the copy finishes first.
  for (int sig : process::kFaultSignals) f(sig, nullptr);
  for (int sig : kIgnoredSignals) f(sig, SIG_IGN);
}

bool is_job_signal(int sig) {
  return sig == SIGTSTP || sig == SIGCONT || sig == SIGWINCH;
}

// `handler` null: the fault handler.
void install(int sig, void (*handler)(int), struct sigaction* old) {
  // A signal the program was started with ignored (nohup, a shell's background job) stays
  // ignored: whoever started it asked for that.
  struct sigaction found;
  if (handler == forward_signal && !is_job_signal(sig) && sigaction(sig, nullptr, &found) == 0 &&
      found.sa_handler == SIG_IGN) {
    if (old) *old = found;
    return;
  }
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  // sigaction fails only for a signal that cannot be caught, and none of those is handled; so
  // its result is not looked at here or where the old actions are put back.
  // No SA_RESTART: a blocked read or write returns, and the program looks at the pipe.
  // The fatal handler raises its signal again, so that one must not be blocked in it; it sets
  // the default itself, since one that waits for a copy must still be heard a second time.
  if (!handler) {
    action.sa_sigaction = on_fatal_signal;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
  } else {
    action.sa_handler = handler;
    sigfillset(&action.sa_mask);
  }
  sigaction(sig, &action, old);
}

int64_t monotonic_ns() {
  timespec now;
  // Fails only for a clock the system lacks, and every Linux has the monotonic one.
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

timespec span(int64_t ns) {
  if (ns < 0) ns = 0;
  return {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

// Every write starts on a character's boundary, as the screen sends whole characters: the
// continuation bytes at the front of what is left are the rest of a character cut by the
// kernel's partial write.
size_t rest_of_character(std::string_view bytes) {
  size_t n = 0;
  while (n < bytes.size() && n < 3 && (static_cast<uint8_t>(bytes[n]) & 0xC0) == 0x80) ++n;
  return n;
}

WaitResult event_of(int sig) {
  switch (sig) {
    case SIGTSTP:
      return {TerminalEvent::stop_requested, 0};
    case SIGCONT:
      return {TerminalEvent::continued, 0};
    case SIGWINCH:
      return {TerminalEvent::resized, 0};
    default:
      return {TerminalEvent::ending_signal, sig};
  }
}

}  // namespace

bool answers_keyboard_type(int fd) {
  char keyboard_type;
  return ioctl(fd, KDGKBTYPE, &keyboard_type) == 0;
}

process::Result<std::unique_ptr<TerminalSession>> TerminalSession::open(
    bool (*is_virtual_console)(int fd)) {
  std::unique_ptr<TerminalSession> session(new TerminalSession());
  process::Outcome opened = session->open_terminal(is_virtual_console);
  if (opened.ok()) opened = session->open_signal_pipe();
  if (!opened.ok()) return {nullptr, opened};
  session->install_handlers();
  session->enter_program_mode();
  return {std::move(session), opened};
}

TerminalSession::~TerminalSession() {
  undo();
}

process::Outcome TerminalSession::open_terminal(bool (*is_virtual_console)(int fd)) {
  // A descriptor of its own, which works also when standard input or output is redirected;
  // non-blocking, so no write to a stalled terminal can deafen the program.
  tty_ = process::Descriptor(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
  if (!tty_.valid() || !isatty(tty_.get()) || tcgetattr(tty_.get(), &saved_) != 0) {
    return process::Outcome::failed(kOpenTerminalStep);
  }
  process::set_terminal(tty_.get(), saved_);
  linux_console_ = is_virtual_console(tty_.get());
  return process::Outcome::worked();
}

process::Outcome TerminalSession::open_signal_pipe() {
  int ends[2];
  if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) return process::Outcome::failed(kSignalPipeStep);
  signal_reader_ = process::Descriptor(ends[0]);
  signal_writer_ = process::Descriptor(ends[1]);
  signal_pipe_writer.store(signal_writer_.get());
  return process::Outcome::worked();
}

void TerminalSession::install_handlers() {
  handlers_installed_ = true;
  for_each_handled_signal(
      [this](int sig, void (*handler)(int)) { install(sig, handler, &old_actions_[sig]); });
}

void TerminalSession::enter_program_mode() {
  program_ = saved_;
  program_.c_lflag &= ~(ECHO | ECHONL | ICANON | IEXTEN);
  program_.c_lflag |= ISIG | NOFLSH;
  program_.c_iflag &= ~(ICRNL | INLCR | IGNCR | IXON);
  // The screen writer sends its own carriage returns; left to the kernel, every write would be
  // cut at each line feed.
  program_.c_oflag &= ~OPOST;
  program_.c_cc[VMIN] = 1;
  program_.c_cc[VTIME] = 0;
  in_program_mode_ = true;
  reenter_program_mode();
}

void TerminalSession::undo() {
  if (in_program_mode_) restore_settings_and_region();
  in_program_mode_ = false;
  if (handlers_installed_) {
    for_each_handled_signal(
        [this](int sig, void (*)(int)) { sigaction(sig, &old_actions_[sig], nullptr); });
  }
  handlers_installed_ = false;
  signal_pipe_writer.store(-1);
  signal_reader_.reset();
  signal_writer_.reset();
  process::forget_terminal();
  tty_.reset();
}

void TerminalSession::restore_settings_and_region() {
  if (scroll_region_set_) write(engine::kWholeScrollRegion);
  scroll_region_set_ = false;
  process::mark_terminal_change(process::kScrollRegion, false);
  tune_console_bell(false);
  set_settings(saved_);
}

void TerminalSession::fit_scroll_region() {
  // On a terminal taller than the screen, writing past row 25 must scroll only rows 1 to 25.
  bool wanted = size().rows > engine::kScreenRows;
  if (wanted) {
    process::mark_terminal_change(process::kScrollRegion, true);
    write(engine::kScreenScrollRegion);
  } else if (scroll_region_set_) {
    write(engine::kWholeScrollRegion);
    process::mark_terminal_change(process::kScrollRegion, false);
  }
  scroll_region_set_ = wanted;
}

void TerminalSession::write(std::string_view bytes) {
  int64_t give_up = monotonic_ns() + int64_t{kEndingWriteMs} * 1000000;
  while (!bytes.empty() && tty_.valid()) {
    ssize_t n = ::write(tty_.get(), bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return;  // gone: the next read says so
    bool ending = ending_ || ending_signal_queued();
    pollfd fds[2] = {{tty_.get(), POLLOUT, 0}, {signal_reader_.get(), POLLIN, 0}};
    timespec wait = span(give_up - monotonic_ns());
    int ready = ppoll(fds, signal_reader_.valid() ? 2 : 1, ending ? &wait : nullptr, nullptr);
    if (ready == 0) return;
    if (ready < 0 && errno != EINTR) return;  // the terminal cannot be waited for: as gone
    if (fds[1].revents & POLLIN) drain_signal_pipe();
    // Ending: the rest of a cut character still goes, so that what follows (the reset that
    // gives the terminal back) does not land in the middle of it.
    if (ending_signal_queued()) bytes = bytes.substr(0, rest_of_character(bytes));
  }
}

WaitResult TerminalSession::wait(WaitFor what, int timeout_ms, int fd) {
  int64_t deadline = monotonic_ns() + int64_t{timeout_ms} * 1000000;
  short events = what == WaitFor::writable ? POLLOUT : POLLIN;
  int watched = what == WaitFor::terminal_input ? tty_.get() : fd;
  for (;;) {
    WaitResult result;
    if (take_queued(result)) return result;
    pollfd fds[2] = {{signal_reader_.get(), POLLIN, 0}, {watched, events, 0}};
    timespec left = span(deadline - monotonic_ns());
    int ready =
        ppoll(fds, what == WaitFor::signals ? 1 : 2, timeout_ms < 0 ? nullptr : &left, nullptr);
    if (ready < 0 && errno != EINTR) return {TerminalEvent::lost, 0};
    if (fds[0].revents & POLLIN) drain_signal_pipe();
    if (take_queued(result)) return result;
    // A hang-up or an error is "ready" too: the read or write that follows tells what it is.
    if (fds[1].revents & (events | POLLHUP | POLLERR | POLLNVAL)) return {TerminalEvent::ready, 0};
    if (ready == 0) return {TerminalEvent::timeout, 0};
  }
}

void TerminalSession::drain_signal_pipe() {
  unsigned char sigs[64];
  ssize_t n;
  // Read until empty (EAGAIN): the pipe is the session's own, nothing else can make it fail.
  while ((n = ::read(signal_reader_.get(), sigs, sizeof sigs)) > 0) {
    for (ssize_t i = 0; i < n; ++i) queued_signals_.push_back(sigs[i]);
  }
}

bool TerminalSession::ending_signal_queued() const {
  for (int sig : queued_signals_) {
    if (!is_job_signal(sig)) return true;
  }
  return false;
}

bool TerminalSession::take_queued(WaitResult& result) {
  if (queued_signals_.empty()) return false;
  result = event_of(queued_signals_.front());
  queued_signals_.pop_front();
  if (result.event == TerminalEvent::ending_signal) ending_ = true;
  return true;
}

process::Outcome TerminalSession::read_available(std::string& out) {
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(tty_.get(), buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, static_cast<size_t>(n));
      return process::Outcome::worked();
    }
    if (n < 0 && errno == EAGAIN) return process::Outcome::worked();
    if (n < 0 && errno == EINTR) continue;
    return process::Outcome::failed("read", n == 0 ? EIO : errno);
  }
}

int64_t TerminalSession::now_ms() {
  return monotonic_ns() / 1000000;
}

TerminalSize TerminalSession::size() {
  winsize size;
  if (ioctl(tty_.get(), TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return {};
  return {size.ws_col, size.ws_row};
}

void TerminalSession::set_signal_keys(bool enabled) {
  signal_keys_ = enabled;
  apply_settings();
}

void TerminalSession::apply_settings() {
  termios settings = program_;
  // Ctrl+Z still stops the program at a key wait; Ctrl+C and Ctrl+\ are keys there.
  if (!signal_keys_) settings.c_cc[VINTR] = settings.c_cc[VQUIT] = _POSIX_VDISABLE;
  set_settings(settings);
}

// Settings the terminal refuses for anything but a signal mean it is gone or no longer the
// program's (EIO, EBADF): the next read says so, and the program ends there.
void TerminalSession::set_settings(const termios& settings) {
  while (tcsetattr(tty_.get(), TCSANOW, &settings) != 0 && errno == EINTR) {
  }
}

// Likewise: a terminal that cannot drop its input is gone, as the next read says.
void TerminalSession::discard_unread_input() {
  tcflush(tty_.get(), TCIFLUSH);
}

void TerminalSession::reenter_program_mode() {
  apply_settings();
  fit_scroll_region();
  tune_console_bell(true);
}

// A Linux console beeps with its own speaker: while the program runs, the beep it asks for.
void TerminalSession::tune_console_bell(bool tuned) {
  if (!linux_console_ || tuned == bell_tuned_) return;
  if (tuned) process::mark_terminal_change(process::kBellTone, true);
  write(tuned ? engine::console_bell_tuning() : engine::console_bell_reset());
  bell_tuned_ = tuned;
  if (!tuned) process::mark_terminal_change(process::kBellTone, false);
}

// signal() and raise() fail only for an invalid signal number, which SIGTSTP is not.
void TerminalSession::suspend() {
  restore_settings_and_region();
  signal(SIGTSTP, SIG_DFL);
  raise(SIGTSTP);
  // Here again after fg.
  install(SIGTSTP, forward_signal, nullptr);
}

}  // namespace console
