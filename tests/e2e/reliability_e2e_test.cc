// Input that ends early, is huge or hostile, a terminal that changes or goes away.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "support/known_encodings.h"
#include "support/pty_session.h"

namespace {

using testing_support::now_ms;
using testing_support::PtySession;
using testing_support::SessionOptions;
using testing_support::TempFolder;

// A status of -1, which wait_exit gives when no exit was seen in time, has its low bits set, so
// WIFEXITED is false and a timeout can't pass for an exit code.
bool exited_with(int status, int code) {
  return WIFEXITED(status) && WEXITSTATUS(status) == code;
}

// From wherever a key returns to the menu, out through the farewell.
void leave_through_farewell(PtySession& s) {
  // The first key ends whatever wait the caller left the program in. The farewell then has a key
  // wait of its own, so a second key is needed before the exit with code 0. A failed ASSERT here
  // returns from this helper only, and the calling test goes on.
  s.send("x");
  ASSERT_TRUE(s.reach_menu());
  s.send("5\r");
  ASSERT_TRUE(s.wait_for_text(2, 23, "Per uscire"));
  s.send("x");
  EXPECT_TRUE(exited_with(s.wait_exit(), 0));
}

TEST(LostTerminal, TheProgramEndsAtOnceAndUsesNoCpu) {
  // Lost at a typed line, at a key wait and in the middle of a countdown.
  struct Case {
    const char* keys;
    const char* shown;  // once the program waits there
  };
  // One entry for each kind of wait: no keys stays at the menu's typed line, and 5 opens the
  // farewell's key wait. The last picks 4, gives 9 seconds and presses Enter to start, so "Mancano
  // 8 secondi" proves that the countdown is already running.
  const Case cases[] = {
      {"", " Scrivi il numero :"}, {"5\r", "Per uscire"}, {"4\r9\r\r", "Mancano 8 secondi"}};
  std::vector<std::unique_ptr<PtySession>> sessions;
  for (size_t i = 0; i < std::size(cases); ++i) sessions.push_back(std::make_unique<PtySession>());
  for (size_t i = 0; i < sessions.size(); ++i) {
    PtySession& s = *sessions[i];
    ASSERT_TRUE(s.reach_menu());
    s.send(cases[i].keys);
    ASSERT_NE(s.wait_for(cases[i].shown), 0) << i << s.screen().dump();
    ASSERT_TRUE(s.wait_until_waiting()) << i << s.screen().dump();
    // The clock starts before the close so that the close itself counts. The wait allows 2000 ms,
    // more than the 1000 ms limit, so a slow end is told apart from none at all.
    int64_t lost = now_ms();
    s.close_terminal();
    int status = s.wait_exit(2000);
    EXPECT_NE(status, -1) << i;
    EXPECT_LT(now_ms() - lost, 1000) << i;
    // A loop spinning on reads from the dead terminal would show up here even if it ended within
    // the second.
    EXPECT_LT(s.cpu_seconds(), 0.5) << i;
  }
}

TEST(Resize, IsNotAKeyPressAndAnySizeIsSurvived) {
  PtySession s;
  ASSERT_TRUE(s.reach_menu());
  s.send("3");
  s.resize(120, 40);  // in the middle of a typed line
  ASSERT_TRUE(s.wait_until_waiting()) << s.screen().dump();
  // Enter alone completes the line: the stopwatch opens only if the "3" typed before the resize
  // was kept.
  s.send("\r");
  ASSERT_TRUE(s.wait_for_row(4, " basta cliccare invio :")) << s.screen().dump();
  // Two of these sizes are smaller than the 80x25 picture. The last is 80x25 again, so the fixed
  // positions checked below exist.
  for (auto [columns, rows] : {std::pair{300, 100}, {40, 12}, {10, 3}, {80, 25}}) {
    s.resize(columns, rows);
    ASSERT_TRUE(s.wait_until_waiting()) << columns << "x" << rows << s.screen().dump();
  }
  EXPECT_EQ(s.screen().find_row("Hai cronometrato"), 0);  // still waiting for the first key
  s.send("a");
  s.send("b");
  ASSERT_TRUE(s.wait_for_text(28, 10, "Hai cronometrato")) << s.screen().dump();
  s.resize(300, 100);
  leave_through_farewell(s);
  EXPECT_TRUE(s.settings_restored());
}

TEST(FaultsOnASmallDisk, AFullDiskIsReportedAndLeavesTheOldFileAndNoTemporary) {
  TempFolder folder;
  std::string disk = folder.file("disco");
  mkdir(disk.c_str(), 0755);
  if (geteuid() != 0 || mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k") != 0) {
    GTEST_SKIP() << "making a small filesystem needs root";
  }
  // Locals are destroyed in reverse order, also after a failed ASSERT: the session goes first,
  // then this unmounts, and only then is the folder under the mount removed.
  struct Unmount {
    std::string path;
    ~Unmount() { umount(path.c_str()); }
  } unmount{disk};
  // 1 << 20 bytes is 1 MiB, four times the 256 KiB disk, so the output can't fit whatever else is
  // stored there.
  folder.write("grande", std::string(1 << 20, 'g'));
  folder.write("disco/vecchio", "old content");
  SessionOptions options;
  options.folder = folder.path();
  PtySession s(options);
  ASSERT_TRUE(s.reach_menu());
  // Typed ahead: the blanks split the first line into answers to three questions, namely the
  // output file, the password and 1 for encoding a file. The second line names the input.
  s.send("1\rdisco/vecchio pw 1\rgrande\r");
  ASSERT_NE(s.wait_for("Da codificare premere invio"), 0) << s.screen().dump();
  s.send("\r");
  ASSERT_NE(s.wait_for("Errore di scrittura: il disco \xc3\xa8 pieno"), 0) << s.screen().dump();
  EXPECT_EQ(s.screen().find_row("Dovrebbe essere"), 0);
  EXPECT_EQ(folder.read("disco/vecchio"), "old content");
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"disco", "grande"}));
  struct stat info;
  EXPECT_EQ(stat(folder.file("disco/vecchio").c_str(), &info), 0);
  s.send("x");
  ASSERT_TRUE(s.reach_menu());
  kill(s.pid(), SIGTERM);
  s.wait_exit();
}

TEST(Signals, DuringACountdownTheyEndItWithTheTerminalRestored) {
  const int signals[] = {SIGINT, SIGTERM, SIGHUP};
  std::vector<std::unique_ptr<PtySession>> sessions;
  for (size_t i = 0; i < std::size(signals); ++i)
    sessions.push_back(std::make_unique<PtySession>());
  for (size_t i = 0; i < sessions.size(); ++i) {
    PtySession& s = *sessions[i];
    ASSERT_TRUE(s.reach_menu());
    s.send("4\r30\r");
    ASSERT_NE(s.wait_for("Premi ora invio per attivare il conto alla rovescia"), 0);
    s.send("\r");
    ASSERT_TRUE(s.wait_for_text(2, 20, "Mancano 29 secondi", 2500)) << s.screen().dump();
    // Ctrl+C is typed, as a user would send it; the other two signals have no key here and go
    // straight to the process.
    if (signals[i] == SIGINT) {
      s.send("\x03");  // Ctrl+C
    } else {
      kill(s.pid(), signals[i]);
    }
    // With about 29 seconds left to count, an end within 1000 ms can only come from the signal.
    int status = s.wait_exit(1000);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signals[i])
        << signals[i] << " " << status;
    EXPECT_TRUE(s.settings_restored()) << signals[i];
  }
}

TEST(Signals, AfterAStopTheProgramTakesItsTerminalModeBackAndGoesOn) {
  PtySession s;
  ASSERT_TRUE(s.reach_menu());
  s.send("1\r");
  ASSERT_NE(s.wait_for("Inserisci il nome di file d'output"), 0);
  // Ctrl+Z from outside; then a stop and a shell that put its own settings back meanwhile.
  kill(s.pid(), SIGTSTP);
  // No SIGCONT follows the SIGTSTP, so the program has to get back to its wait without help.
  ASSERT_TRUE(s.wait_until_waiting()) << s.screen().dump();
  EXPECT_FALSE(s.settings_restored());  // the program's mode again
  // SIGSTOP can't be caught, so the program gets no chance to prepare. The settings change while
  // it is stopped, and it can react only once SIGCONT arrives.
  kill(s.pid(), SIGSTOP);
  s.restore_settings();
  kill(s.pid(), SIGCONT);
  ASSERT_TRUE(s.wait_until_waiting()) << s.screen().dump();
  EXPECT_FALSE(s.settings_restored());
  s.send("nome\r");
  ASSERT_NE(s.wait_for("Scrivi una pass"), 0) << s.screen().dump();
  EXPECT_EQ(s.screen().row(10), "  Inserisci il nome di file d'output : nome");
  kill(s.pid(), SIGTERM);
  s.wait_exit();
  EXPECT_TRUE(s.settings_restored());
}

// Ctrl+Z gives the terminal's settings back before the program stops: seen while it is stopped,
// under a parent that puts nothing back itself as a shell would.
TEST(Signals, CtrlZGivesTheSettingsBackWhileTheProgramIsStopped) {
  SessionOptions options;
  options.as_job = true;
  PtySession s(options);
  ASSERT_TRUE(s.reach_menu()) << s.screen().dump();
  s.send("1\r");
  ASSERT_NE(s.wait_for("Inserisci il nome di file d'output"), 0) << s.screen().dump();
  pid_t program = s.program_pid();
  ASSERT_GT(program, 0);
  // Shows that the program's mode differs from the saved settings; otherwise the check made while
  // it is stopped would prove nothing.
  EXPECT_FALSE(s.settings_restored());
  s.send("\x1a");
  // The settings may be read only once the stop is confirmed, since sending the key returns before
  // the program has acted on it.
  ASSERT_TRUE(s.wait_stopped(program)) << s.screen().dump();
  EXPECT_TRUE(s.settings_restored());
  kill(program, SIGCONT);
  ASSERT_TRUE(s.wait_until_waiting()) << s.screen().dump();
  EXPECT_FALSE(s.settings_restored());  // the program's mode again
  s.send("nome\r");
  ASSERT_NE(s.wait_for("Scrivi una pass"), 0) << s.screen().dump();
  kill(program, SIGTERM);
  int status = s.wait_exit();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_TRUE(s.settings_restored());
}

}  // namespace
