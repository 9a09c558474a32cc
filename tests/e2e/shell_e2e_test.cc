// The real program in a pseudo-terminal: title, menu, farewell and every way out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <iterator>
#include <memory>
#include <vector>

#include "support/pty_session.h"

namespace {

using testing_support::now_ms;
using testing_support::PtySession;
using testing_support::SessionOptions;

constexpr const char* kMenu[] = {"Segli cosa cazzo fare",  "1. Codifica",
                                 "2. DeCodifica",          "3. Cronometro",
                                 "4. Conto Alla Rovescia", "5. Esci"};

void expect_menu(PtySession& s) {
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(s.screen().row(12 + i), std::string(34, ' ') + kMenu[i]);
    EXPECT_EQ(s.screen().colour(35, 12 + i), 10);
  }
  EXPECT_EQ(s.screen().row(18), " Scrivi il numero :");
  EXPECT_EQ(s.screen().colour(2, 18), -1);
  EXPECT_EQ(s.screen().cursor_row(), 18);
  EXPECT_EQ(s.screen().cursor_column(), 21);
}

bool exited_with(int status, int code) {
  return WIFEXITED(status) && WEXITSTATUS(status) == code;
}

TEST(Title, FramedInGreenOverWhatWasThereAndHeldFiveSeconds) {
  SessionOptions options;
  // What the terminal showed before: a full screen of dots.
  for (int row = 0; row < 25; ++row)
    options.before += std::string(80, '.') + (row < 24 ? "\r\n" : "");
  PtySession s(options);
  ASSERT_TRUE(s.wait_for_text(15, 24, "!__________________________________________________!"))
      << s.screen().dump();
  int64_t shown = now_ms();
  EXPECT_EQ(s.screen().text(15, 1, 52), std::string(52, '-'));
  EXPECT_EQ(s.screen().text(15, 12, 52), "!               Dorlanthe Present                  !");
  EXPECT_EQ(s.screen().text(15, 14, 52), "!             The Marrowtindale 3.0                !");
  for (int row = 1; row <= 24; ++row) {
    EXPECT_EQ(s.screen().colour(15, row), 10) << row;
    EXPECT_EQ(s.screen().colour(66, row), 10) << row;
    EXPECT_EQ(s.screen().text(1, row, 14), std::string(14, '.')) << row;
    EXPECT_EQ(s.screen().text(67, row, 14), std::string(14, '.')) << row;
  }
  EXPECT_EQ(s.screen().row(25), std::string(80, '.'));
  // Typed during the hold: neither echoed nor lost.
  s.send("0\r");
  s.settle(300);
  EXPECT_EQ(s.screen().text(1, 1, 14), std::string(14, '.'));
  ASSERT_TRUE(s.reach_menu());
  int64_t held = now_ms() - shown;
  EXPECT_GE(held, 4800);
  EXPECT_LE(held, 6500);
  // The queued 0 was the first answer: the menu is drawn again, and waits.
  s.settle(300);
  expect_menu(s);
  EXPECT_EQ(s.screen().row(1), "");
}

TEST(Keys, ALoneEscAndCtrlCAreKeyPressesWhereAKeyIsAwaited) {
  PtySession sessions[2];
  const char* keys[] = {"\x1b", "\x03"};
  for (int i = 0; i < 2; ++i) {
    const char* key = keys[i];
    PtySession& s = sessions[i];
    ASSERT_TRUE(s.reach_menu());
    s.send("5\r");
    ASSERT_TRUE(s.wait_for_text(2, 23, "Per uscire"));
    int64_t pressed = now_ms();
    s.send(key);
    int status = s.wait_exit();
    EXPECT_TRUE(exited_with(status, 0)) << status;
    EXPECT_LT(now_ms() - pressed, 900);  // Esc is settled after a short pause, not a second
    EXPECT_TRUE(s.settings_restored());
  }
}

TEST(Screen, OnALargerTerminalOnlyTheTopLeftScreenScrolls) {
  SessionOptions options;
  options.columns = 120;
  options.rows = 40;
  PtySession s(options);
  ASSERT_TRUE(s.reach_menu());
  EXPECT_EQ(s.screen().text(35, 12, 21), "Segli cosa cazzo fare");
  // The decoder's questions run below the menu, past row 25.
  s.send("2\r");
  for (const char* prompt : {"Scrivi il nomedelfile", "Scrivi ora la password", "Vuoi decod."}) {
    ASSERT_NE(s.wait_for(prompt), 0) << s.screen().dump();
    s.send("x\r");
  }
  ASSERT_NE(s.wait_for("Scrivi il file di output"), 0) << s.screen().dump();
  s.send("y\r");
  ASSERT_NE(s.wait_for("Hai sbagliato a mettere il nome"), 0) << s.screen().dump();
  for (int row = 26; row <= 40; ++row) EXPECT_EQ(s.screen().row(row), "") << row;
  EXPECT_LE(s.screen().cursor_row(), 25);
  kill(s.pid(), SIGTERM);
  s.wait_exit();
  EXPECT_TRUE(s.settings_restored());
}

TEST(Exit, CtrlCAtAPromptEndsTheProgramWithTheTerminalRestored) {
  PtySession s;
  ASSERT_TRUE(s.reach_menu());
  s.send("12");
  s.send("\x03");
  int status = s.wait_exit();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  EXPECT_TRUE(s.settings_restored());
}

TEST(Exit, CtrlCDuringTheTitleEndsTheProgramToo) {
  PtySession s;
  ASSERT_TRUE(s.wait_for_text(15, 24, "!___"));
  s.send("\x03");
  int status = s.wait_exit(1500);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  EXPECT_TRUE(s.settings_restored());
}

TEST(Exit, TerminatingSignalsRestoreTheTerminal) {
  const int signals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGABRT};
  // One program for each signal, all started together: the title screens are held at once.
  std::vector<std::unique_ptr<PtySession>> sessions;
  for (size_t i = 0; i < std::size(signals); ++i)
    sessions.push_back(std::make_unique<PtySession>());
  for (size_t i = 0; i < std::size(signals); ++i) {
    PtySession& s = *sessions[i];
    ASSERT_TRUE(s.reach_menu());
    kill(s.pid(), signals[i]);
    int status = s.wait_exit();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signals[i])
        << signals[i] << " " << status;
    EXPECT_TRUE(s.settings_restored()) << signals[i];
    EXPECT_EQ(s.screen().pen_colour(), -1) << signals[i];
  }
}

TEST(Exit, EndOfInputEndsTheProgramCleanly) {
  PtySession s;
  ASSERT_TRUE(s.reach_menu());
  s.send("\x04");
  int status = s.wait_exit();
  EXPECT_TRUE(exited_with(status, 0)) << status;
  EXPECT_TRUE(s.settings_restored());
}

TEST(Exit, WithoutATerminalTheProgramSaysSoAndEnds) {
  int err[2];
  ASSERT_EQ(pipe(err), 0);
  pid_t pid = fork();
  if (pid == 0) {
    setsid();  // no controlling terminal
    dup2(err[1], STDERR_FILENO);
    int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    execl(testing_support::program_path(), testing_support::program_path(), nullptr);
    _exit(127);
  }
  close(err[1]);
  char buffer[512];
  ssize_t n = read(err[0], buffer, sizeof buffer);
  int status;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(exited_with(status, 2)) << status;
  std::string said(buffer, n > 0 ? static_cast<size_t>(n) : 0);
  EXPECT_NE(said.find("terminale"), std::string::npos) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1);
}

TEST(Exit, ALostTerminalEndsTheProgram) {
  PtySession s;
  ASSERT_TRUE(s.reach_menu());
  s.close_terminal();
  int status = s.wait_exit(2000);
  EXPECT_NE(status, -1);
}

}  // namespace
