// Every signal that ends the program, standard streams that block, and failure messages that
// must stay on the screen.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "support/pty_session.h"

namespace {

using testing_support::now_ms;
using testing_support::PtySession;
using testing_support::SessionOptions;
using testing_support::TempFolder;

struct NamedSignal {
  const char* name;
  int number;
};

// Every catchable signal whose default action ends the process.
std::vector<NamedSignal> ending_signals() {
  std::vector<NamedSignal> all = {
      {"HUP", SIGHUP},           {"INT", SIGINT},       {"QUIT", SIGQUIT},
      {"ILL", SIGILL},           {"TRAP", SIGTRAP},     {"ABRT", SIGABRT},
      {"BUS", SIGBUS},           {"FPE", SIGFPE},       {"USR1", SIGUSR1},
      {"SEGV", SIGSEGV},         {"USR2", SIGUSR2},     {"ALRM", SIGALRM},
      {"TERM", SIGTERM},         {"STKFLT", SIGSTKFLT}, {"XCPU", SIGXCPU},
      {"VTALRM", SIGVTALRM},     {"PROF", SIGPROF},     {"IO", SIGIO},
      {"PWR", SIGPWR},           {"SYS", SIGSYS},       {"RTMIN", SIGRTMIN},
      {"RTMIN+5", SIGRTMIN + 5}, {"RTMAX", SIGRTMAX},
  };
  return all;
}

// Faults such as SEGV dump a core by default: none must land among the test's files.
void no_core_dumps() {
  rlimit none = {0, 0};
  setrlimit(RLIMIT_CORE, &none);
}

bool killed_by(int status, int sig) {
  return WIFSIGNALED(status) && WTERMSIG(status) == sig;
}

// On a terminal taller than the screen the program confines scrolling to rows 1-25; once it
// has ended, a line feed at row 25 must not scroll row 1 away.
bool scroll_region_reset(PtySession& s) {
  s.screen().feed("\x1b[1;1HMARK\x1b[25;1H\n");
  return s.screen().text(1, 1, 4) == "MARK";
}

TEST(EveryEndingSignal, AtTheMenuRestoresTheTerminalAndEndsByItself) {
  no_core_dumps();
  std::vector<NamedSignal> signals = ending_signals();
  SessionOptions options;
  options.rows = 40;
  std::vector<std::unique_ptr<PtySession>> sessions;
  for (size_t i = 0; i < signals.size(); ++i) {
    sessions.push_back(std::make_unique<PtySession>(options));
  }
  for (size_t i = 0; i < signals.size(); ++i) {
    PtySession& s = *sessions[i];
    const NamedSignal& sig = signals[i];
    ASSERT_TRUE(s.reach_menu()) << sig.name;
    kill(s.pid(), sig.number);
    int status = s.wait_exit();
    EXPECT_TRUE(killed_by(status, sig.number)) << sig.name << " " << status;
    EXPECT_TRUE(s.settings_restored()) << sig.name;
    EXPECT_EQ(s.screen().pen_colour(), -1) << sig.name;
    EXPECT_EQ(s.screen().pen_background(), -1) << sig.name;
    EXPECT_EQ(s.screen().cursor_column(), 1) << sig.name;
    // The menu stays; the shell gets the line below it and the rest of the window in its own
    // colours, also where nothing could unwind.
    EXPECT_EQ(s.screen().row(18), " Scrivi il numero :") << sig.name << "\n" << s.screen().dump();
    EXPECT_EQ(s.screen().background(80, 25), 0) << sig.name;
    EXPECT_EQ(s.screen().cursor_row(), 26) << sig.name;
    EXPECT_EQ(s.screen().first_cell_off_black(80, 25), "") << sig.name;
    for (int row = 26; row <= options.rows; ++row) {
      for (int column = 1; column <= 80; ++column) {
        ASSERT_EQ(s.screen().background(column, row), -1)
            << sig.name << " " << column << "," << row;
      }
    }
    EXPECT_TRUE(scroll_region_reset(s)) << sig.name << "\n" << s.screen().dump();
  }
}

TEST(EveryEndingSignal, InTheMiddleOfTheWorkLeavesNoTemporaryAndTheOldFile) {
  no_core_dumps();
  const NamedSignal signals[] = {{"USR1", SIGUSR1},         {"ALRM", SIGALRM}, {"XCPU", SIGXCPU},
                                 {"RTMIN+1", SIGRTMIN + 1}, {"SEGV", SIGSEGV}, {"TRAP", SIGTRAP}};
  std::vector<std::unique_ptr<TempFolder>> folders;
  std::vector<std::unique_ptr<PtySession>> sessions;
  for (size_t i = 0; i < std::size(signals); ++i) {
    folders.push_back(std::make_unique<TempFolder>());
    folders[i]->make_sparse("grande", off_t{1} << 30);
    folders[i]->write("vecchio", "old content");
    SessionOptions options;
    options.folder = folders[i]->path();
    sessions.push_back(std::make_unique<PtySession>(options));
  }
  for (size_t i = 0; i < std::size(signals); ++i) {
    PtySession& s = *sessions[i];
    ASSERT_TRUE(s.reach_menu()) << signals[i].name;
    s.send("1\rvecchio pw 1\rgrande\r");
  }
  for (size_t i = 0; i < std::size(signals); ++i) {
    PtySession& s = *sessions[i];
    const NamedSignal& sig = signals[i];
    ASSERT_NE(s.wait_for("Da codificare premere invio"), 0) << sig.name << s.screen().dump();
    s.send("\r");
    ASSERT_TRUE(s.wait_until([&] { return folders[i]->temporary_holds(4 << 20); }, 8000))
        << sig.name;
    kill(s.pid(), sig.number);
    int status = s.wait_exit();
    EXPECT_TRUE(killed_by(status, sig.number)) << sig.name << " " << status;
    EXPECT_TRUE(s.settings_restored()) << sig.name;
    EXPECT_EQ(folders[i]->read("vecchio"), "old content") << sig.name;
    EXPECT_EQ(folders[i]->names(), (std::vector<std::string>{"grande", "vecchio"})) << sig.name;
  }
}

struct Interruption {
  const char* name;
  int signal;
  bool typed;  // Ctrl+C at the terminal rather than a kill
};

constexpr Interruption kInterruptions[] = {
    {"ctrl_c", SIGINT, true}, {"term", SIGTERM, false}, {"hup", SIGHUP, false}};

void interrupt(PtySession& s, const Interruption& how) {
  if (how.typed) {
    s.send("\x03");
  } else {
    kill(s.pid(), how.signal);
  }
}

// Once `reader` holds what fills a pipe, the program is blocked writing to it: the signal must
// still end it at once, by that signal, with the terminal restored.
void expect_a_blocked_write_ended(PtySession& s, int reader, const Interruption& how) {
  ASSERT_TRUE(s.wait_until(
      [&] {
        int queued = 0;
        return ioctl(reader, FIONREAD, &queued) == 0 && queued >= 60000;
      },
      8000))
      << how.name << s.screen().dump();
  ASSERT_TRUE(s.wait_until_waiting()) << how.name;  // blocked in the write
  ASSERT_EQ(s.wait_exit(0), -1) << how.name;
  int64_t sent = now_ms();
  interrupt(s, how);
  int status = s.wait_exit(3000);
  EXPECT_LT(now_ms() - sent, 1000) << how.name;
  EXPECT_TRUE(killed_by(status, how.signal)) << how.name << " " << status;
  EXPECT_TRUE(s.settings_restored()) << how.name;
}

// Standard output into a pipe whose reader never reads: decoding to the screen blocks once the
// pipe is full, and a signal must still end the program at once.
TEST(BlockedStreams, AStandardOutputNobodyReadsDoesNotDeafenTheProgram) {
  TempFolder folder;
  folder.write("codificato", std::string(1 << 20, 'a'));
  std::vector<int> readers;
  std::vector<std::unique_ptr<PtySession>> sessions;
  for (size_t i = 0; i < std::size(kInterruptions); ++i) {
    std::string fifo = folder.file("uscita" + std::to_string(i));
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    readers.push_back(open(fifo.c_str(), O_RDONLY | O_NONBLOCK));
    SessionOptions options;
    options.folder = folder.path();
    options.stdout_file = fifo;
    sessions.push_back(std::make_unique<PtySession>(options));
  }
  for (size_t i = 0; i < std::size(kInterruptions); ++i) {
    PtySession& s = *sessions[i];
    const Interruption& how = kInterruptions[i];
    ASSERT_TRUE(s.wait_for_text(35, 17, "5. Esci", 8000)) << how.name << s.screen().dump();
    s.send("2\rcodificato pw 2\r");
    expect_a_blocked_write_ended(s, readers[i], how);
    close(readers[i]);
  }
}

// A FIFO named as the decoded file, whose reader stopped reading once it was full.
TEST(BlockedStreams, AFifoOutputNobodyReadsDoesNotDeafenTheProgram) {
  TempFolder folder;
  folder.write("codificato", std::string(1 << 20, 'a'));
  // Started together, so that their title screens are held at once.
  std::vector<std::unique_ptr<PtySession>> sessions;
  for (size_t i = 0; i < std::size(kInterruptions); ++i) {
    SessionOptions options;
    options.folder = folder.path();
    sessions.push_back(std::make_unique<PtySession>(options));
  }
  for (size_t i = 0; i < std::size(kInterruptions); ++i) {
    const Interruption& how = kInterruptions[i];
    PtySession& s = *sessions[i];
    std::string fifo = folder.file("uscita");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_TRUE(s.reach_menu()) << how.name << s.screen().dump();
    s.send("2\rcodificato pw 1 uscita\r");
    expect_a_blocked_write_ended(s, reader, how);
    close(reader);
    unlink(fifo.c_str());
  }
}

TEST(BlockedStreams, StandardOutputNotYetWrittenIsDroppedAtAnEndBySignal) {
  TempFolder folder;
  SessionOptions options;
  options.stdout_file = folder.file("out");
  PtySession s(options);
  ASSERT_TRUE(s.wait_for_text(35, 17, "5. Esci", 8000));
  // The menu's prompt is written out before the menu waits for its answer.
  ASSERT_TRUE(s.wait_until_waiting()) << s.screen().dump();
  EXPECT_EQ(folder.read("out"), "\r\n Scrivi il numero : ");
  s.send("2\r");
  // The decoder's first question went to the block, held while it waits.
  ASSERT_TRUE(s.wait_until_waiting()) << s.screen().dump();
  kill(s.pid(), SIGTERM);
  EXPECT_TRUE(killed_by(s.wait_exit(), SIGTERM));
  EXPECT_EQ(folder.read("out"), "\r\n Scrivi il numero : ");
}

// Answers from a FIFO whose writer sends nothing yet: what is drawn must be on the screen
// while the program waits for them, and a signal still ends the wait.
TEST(BlockedStreams, AnswersFromAFifoStillShowTheMenuAndPrompt) {
  TempFolder folder;
  std::string fifo = folder.file("risposte");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  int writer = open(fifo.c_str(), O_RDWR);  // a writer that has sent nothing
  ASSERT_GE(writer, 0);
  SessionOptions options;
  options.folder = folder.path();
  options.stdin_file = fifo;
  PtySession s(options);
  ASSERT_TRUE(s.reach_menu()) << s.screen().dump();
  EXPECT_EQ(s.screen().text(35, 12, 21), "Segli cosa cazzo fare");
  ASSERT_EQ(write(writer, "4\n", 2), 2);
  ASSERT_NE(s.wait_for("Inserisci in secondi interi il tempo che deve passare :"), 0)
      << s.screen().dump();
  int64_t sent = now_ms();
  kill(s.pid(), SIGTERM);
  int status = s.wait_exit(3000);
  EXPECT_LT(now_ms() - sent, 1000);
  EXPECT_TRUE(killed_by(status, SIGTERM)) << status;
  EXPECT_TRUE(s.settings_restored());
  close(writer);
}

struct Hurry {
  const char* name;
  const char* keys;  // typed at once, where the failing work starts
  bool decoder;
};

TEST(FailureMessages, StayOnTheScreenUntilAKeyPressedAfterThem) {
  const Hurry hurries[] = {
      {"encoder_enter_twice", "\r\r", false},
      {"encoder_enter_and_arrow", "\r\x1b[A", false},
      {"encoder_enter_and_f1", "\r\x1bOP", false},
      {"decoder_enter_twice", "vecchio\r\r", true},
  };
  TempFolder folder;
  folder.write("grande", std::string(200000, 'a'));
  folder.write("vecchio", "old content");
  std::vector<std::unique_ptr<PtySession>> sessions;
  for (size_t i = 0; i < std::size(hurries); ++i) {
    SessionOptions options;
    options.folder = folder.path();
    options.file_size_limit = 50000;
    sessions.push_back(std::make_unique<PtySession>(options));
  }
  for (size_t i = 0; i < std::size(hurries); ++i) {
    PtySession& s = *sessions[i];
    const Hurry& hurry = hurries[i];
    ASSERT_TRUE(s.reach_menu()) << hurry.name;
    if (hurry.decoder) {
      s.send("2\rgrande pw 1\r");
      ASSERT_NE(s.wait_for("Scrivi il file di output :"), 0) << hurry.name << s.screen().dump();
    } else {
      s.send("1\rvecchio pw 1\rgrande\r");
      ASSERT_NE(s.wait_for("Da codificare premere invio"), 0) << hurry.name << s.screen().dump();
    }
    s.send(hurry.keys);
    ASSERT_NE(s.wait_for("Errore di scrittura: il file \xc3\xa8 troppo grande"), 0)
        << hurry.name << s.screen().dump();
    ASSERT_TRUE(s.wait_until_waiting()) << hurry.name << s.screen().dump();
    EXPECT_NE(s.screen().find_row("Errore di scrittura"), 0) << hurry.name << s.screen().dump();
    EXPECT_NE(s.screen().row(18), " Scrivi il numero :") << hurry.name;
    s.send("x");
    EXPECT_TRUE(s.reach_menu()) << hurry.name << s.screen().dump();
    EXPECT_EQ(folder.read("vecchio"), "old content") << hurry.name;
  }
}

}  // namespace
