#include "console/terminal_session.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/tone.h"
#include "support/process_state.h"
#include "support/read_until_quiet.h"
#include "support/text_count.h"

namespace console {
namespace {

using testing_support::count_of;

bool same_settings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

void (*handler_of(int sig))(int) {
  struct sigaction action;
  sigaction(sig, nullptr, &action);
  return action.sa_handler;
}

// Runs the check in a child that has the pseudo-terminal as its controlling terminal (or no
// terminal at all); the child's exit status is the number of the first check that failed.
int in_child_with_terminal(bool controlling, const std::function<int(int slave)>& check) {
  int master, slave;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    if (controlling) ioctl(slave, TIOCSCTTY, 0);
    _exit(check(slave));
  }
  int status = -1;
  waitpid(pid, &status, 0);
  close(master);
  close(slave);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + status;
}

// The handlers of a few signals of each kind, to compare before and after a session.
std::vector<void (*)(int)> handlers() {
  std::vector<void (*)(int)> all;
  for (int sig : {SIGUSR1, SIGTERM, SIGRTMAX, SIGSEGV, SIGPIPE, SIGWINCH, SIGTSTP}) {
    all.push_back(handler_of(sig));
  }
  return all;
}

std::unique_ptr<TerminalSession> open_session(
    bool (*is_virtual_console)(int) = answers_keyboard_type) {
  process::Result<std::unique_ptr<TerminalSession>> opened =
      TerminalSession::open(is_virtual_console);
  if (!opened.ok()) std::abort();
  return std::move(opened.value);
}

// At a single-key wait Ctrl+C and Ctrl+\ are keys, while the stop key still stops.
bool at_a_key_wait(const termios& during, const termios& found) {
  return (during.c_lflag & ISIG) && during.c_cc[VINTR] == _POSIX_VDISABLE &&
         during.c_cc[VQUIT] == _POSIX_VDISABLE && during.c_cc[VSUSP] == found.c_cc[VSUSP] &&
         found.c_cc[VSUSP] != _POSIX_VDISABLE;
}

WaitResult wait_after(int sig, TerminalSession& session) {
  raise(sig);
  return session.wait(WaitFor::signals, 2000, -1);
}

TEST(TerminalSession, TakesTheTerminalAndGivesItBackAsFound) {
  int failed = in_child_with_terminal(true, [](int slave) {
    termios found;
    tcgetattr(slave, &found);
    std::vector<void (*)(int)> found_handlers = handlers();
    {
      std::unique_ptr<TerminalSession> opened = open_session();
      TerminalSession& session = *opened;
      termios during;
      tcgetattr(slave, &during);
      if (during.c_lflag & (ECHO | ICANON)) return 1;
      if (!(during.c_lflag & ISIG)) return 2;
      if (handler_of(SIGPIPE) != SIG_IGN || handler_of(SIGXFSZ) != SIG_IGN) return 3;
      // Through the pipe, every signal comes back as what it means; numbers past 31 too.
      WaitResult usr1 = wait_after(SIGUSR1, session);
      if (usr1.event != TerminalEvent::ending_signal || usr1.signal != SIGUSR1) return 4;
      WaitResult rtmax = wait_after(SIGRTMAX, session);
      if (rtmax.event != TerminalEvent::ending_signal || rtmax.signal != SIGRTMAX) return 5;
      if (wait_after(SIGWINCH, session).event != TerminalEvent::resized) return 6;
      if (wait_after(SIGCONT, session).event != TerminalEvent::continued) return 7;
      if (session.wait(WaitFor::signals, 10, -1).event != TerminalEvent::timeout) return 8;
      session.set_signal_keys(false);
      tcgetattr(slave, &during);
      if (!at_a_key_wait(during, found)) return 9;
      // Back after a stop, the key wait's settings are kept.
      session.reenter_program_mode();
      tcgetattr(slave, &during);
      if (!at_a_key_wait(during, found)) return 10;
      session.set_signal_keys(true);
      tcgetattr(slave, &during);
      if (during.c_cc[VINTR] != found.c_cc[VINTR] || during.c_cc[VQUIT] != found.c_cc[VQUIT]) {
        return 13;
      }
    }
    termios after;
    tcgetattr(slave, &after);
    if (!same_settings(after, found)) return 11;
    return handlers() == found_handlers ? 0 : 12;
  });
  EXPECT_EQ(failed, 0);
}

// As under nohup: a signal ignored by whoever started the program stays ignored.
TEST(TerminalSession, LeavesIgnoredTheSignalsItWasStartedWithIgnored) {
  int failed = in_child_with_terminal(true, [](int) {
    signal(SIGHUP, SIG_IGN);
    signal(SIGUSR2, SIG_IGN);
    std::unique_ptr<TerminalSession> opened = open_session();
    TerminalSession& session = *opened;
    if (handler_of(SIGHUP) != SIG_IGN || handler_of(SIGUSR2) != SIG_IGN) return 1;
    if (handler_of(SIGUSR1) == SIG_DFL) return 2;  // the others are still caught
    raise(SIGHUP);
    if (session.wait(WaitFor::signals, 50, -1).event != TerminalEvent::timeout) return 3;
    return 0;
  });
  EXPECT_EQ(failed, 0);
}

// What the child's session wrote to its terminal, read once the child has ended.
std::string written_by_child(bool virtual_console) {
  int master, slave;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return "no pty";
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    {
      std::unique_ptr<TerminalSession> opened =
          open_session(virtual_console ? [](int) { return true; } : [](int) { return false; });
      TerminalSession& session = *opened;
      // In an orphaned group the stop is not carried out: the session gives the terminal back
      // and takes it again at once, as around Ctrl+Z and fg.
      session.suspend();
      session.reenter_program_mode();
    }
    _exit(0);
  }
  close(slave);
  std::string all = read_until_quiet(master, 2000);
  waitpid(pid, nullptr, 0);
  close(master);
  return all;
}

TEST(TerminalSession, TunesAVirtualConsolesBellWhileItHasTheTerminal) {
  std::string tuned = std::string(engine::console_bell_tuning());
  std::string reset = std::string(engine::console_bell_reset());
  std::string on_console = written_by_child(true);
  // Tuned at the start and again after the stop; reset at the stop and at the end, in turn.
  size_t first_tune = on_console.find(tuned);
  size_t first_reset = on_console.find(reset);
  size_t second_tune = on_console.find(tuned, first_tune + 1);
  size_t second_reset = on_console.find(reset, first_reset + 1);
  ASSERT_NE(second_reset, std::string::npos) << on_console;
  EXPECT_LT(first_tune, first_reset);
  EXPECT_LT(first_reset, second_tune);
  EXPECT_LT(second_tune, second_reset);
  EXPECT_EQ(count_of(on_console, tuned), 2u);
  EXPECT_EQ(count_of(on_console, reset), 2u);
  std::string elsewhere = written_by_child(false);
  EXPECT_EQ(count_of(elsewhere, tuned) + count_of(elsewhere, reset), 0u) << elsewhere;
}

// Ctrl+S and Ctrl+Q reach the program as keys, and Ctrl+S leaves its output flowing: the
// terminal's flow control is off while the program has it.
TEST(TerminalSession, CtrlSAndCtrlQAreKeysAndFreezeNothing) {
  int master, slave;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    std::unique_ptr<TerminalSession> session = open_session();
    if (write(master, "\x13", 1) != 1) _exit(1);
    std::string typed;
    while (typed.empty() &&
           session->wait(WaitFor::terminal_input, 1000, -1).event == TerminalEvent::ready) {
      if (!session->read_available(typed).ok()) _exit(2);
    }
    if (typed != "\x13") _exit(3);
    session->write("scritto");
    if (!read_until_shown(master, "scritto")) _exit(4);
    if (write(master, "\x11", 1) != 1) _exit(5);
    typed.clear();
    if (session->wait(WaitFor::terminal_input, 1000, -1).event != TerminalEvent::ready) _exit(6);
    if (!session->read_available(typed).ok()) _exit(7);
    _exit(typed == "\x11" ? 0 : 8);
  }
  int status = -1;
  waitpid(pid, &status, 0);
  close(master);
  close(slave);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// True once the process sleeps (the terminal's buffer full, its write waiting); false if it
// ends first or has not slept within a few seconds.
bool asleep_in_a_wait(pid_t pid) {
  // Far longer than a write takes to fill the buffer: only so a broken case cannot hang.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    char state = testing_support::process_state(pid);
    if (state == 'S') return true;
    if (state == 0 || state == 'Z' || state == 'X') return false;
    sched_yield();
  }
  return false;
}

// A flood of three-byte characters to a terminal nobody reads for a while, cut by SIGTERM: the
// last bytes before what the program writes next end on a character's boundary. The kernel
// takes a blocked write in pieces of its own size, which cut the characters anywhere.
TEST(TerminalSession, AnEndingSignalNeverLeavesACharacterCut) {
  const std::string kEuro = "\xe2\x82\xac";
  std::string flood;
  for (int i = 0; i < 1 << 16; ++i) flood += kEuro;
  for (int run = 0; run < 4; ++run) {
    int master, slave;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    pid_t pid = fork();
    if (pid == 0) {
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      std::unique_ptr<TerminalSession> session = open_session();
      session->write(flood);
      // As the program does: the signal taken, then the terminal given back.
      bool ended = session->wait(WaitFor::signals, 0, -1).event == TerminalEvent::ending_signal;
      session->write("\x1b[0mFINE");
      _exit(ended ? 0 : 1);
    }
    // Only the child holds the terminal now, so the reads below end when it does.
    close(slave);
    ASSERT_TRUE(asleep_in_a_wait(pid)) << "the write never waited for the terminal";
    kill(pid, SIGTERM);
    std::string shown = read_until_quiet(master, 10000);
    int status = -1;
    waitpid(pid, &status, 0);
    close(master);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    size_t reset = shown.find("\x1b[0mFINE");
    ASSERT_NE(reset, std::string::npos) << run;
    size_t flood_start = shown.find(kEuro);
    ASSERT_NE(flood_start, std::string::npos) << run;
    EXPECT_EQ((reset - flood_start) % kEuro.size(), 0u) << run << ": " << reset - flood_start;
    EXPECT_LT(reset - flood_start, flood.size()) << "the write was not cut";
  }
}

TEST(TerminalSession, WithoutATerminalSaysSoAndTouchesNothing) {
  int failed = in_child_with_terminal(false, [](int) {
    std::vector<void (*)(int)> found_handlers = handlers();
    process::Result<std::unique_ptr<TerminalSession>> opened = TerminalSession::open();
    if (opened.ok() || opened.value) return 1;
    if (opened.outcome.step() != kOpenTerminalStep || opened.outcome.error() != ENXIO) return 3;
    return handlers() == found_handlers ? 0 : 2;
  });
  EXPECT_EQ(failed, 0);
}

}  // namespace
}  // namespace console
