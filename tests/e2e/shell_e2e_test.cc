// The real program in a pseudo-terminal: title, menu, farewell and every way out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "support/pty_session.h"

namespace {

using testing_support::now_ms;
using testing_support::PtySession;
using testing_support::SessionOptions;

constexpr const char* kMenu[] = {"Segli cosa cazzo fare",  "1. Codifica",
                                 "2. DeCodifica",          "3. Cronometro",
                                 "4. Conto Alla Rovescia", "5. Esci"};

// Light green, the prompt light grey, all on black as on a console.
void expect_menu(PtySession& s) {
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(s.screen().row(12 + i), std::string(34, ' ') + kMenu[i]);
    EXPECT_EQ(s.screen().colour(35, 12 + i), 10);
  }
  EXPECT_EQ(s.screen().row(18), " Scrivi il numero :");
  EXPECT_EQ(s.screen().colour(2, 18), 7);
  EXPECT_EQ(s.screen().first_cell_off_black(80, 25), "");
  EXPECT_EQ(s.screen().cursor_row(), 18);
  EXPECT_EQ(s.screen().cursor_column(), 21);
}

bool exited_with(int status, int code) {
  return WIFEXITED(status) && WEXITSTATUS(status) == code;
}

TEST(Title, FramedInGreenOverWhatWasThereAndHeldFiveSeconds) {
  SessionOptions options;
  // What the terminal showed before: a full screen of dots on blue.
  options.before = "\x1b[44m";
  for (int row = 0; row < 25; ++row)
    options.before += std::string(80, '.') + (row < 24 ? "\r\n" : "");
  options.before += "\x1b[0m";
  PtySession s(options);
  ASSERT_TRUE(s.wait_for_text(15, 24, "!__________________________________________________!"))
      << s.screen().dump();
  int64_t shown = now_ms();
  EXPECT_EQ(s.screen().text(15, 1, 52), std::string(52, '-'));
  EXPECT_EQ(s.screen().text(15, 12, 52), "!               Dorlanthe Present                  !");
  EXPECT_EQ(s.screen().text(15, 14, 52), "!             The Marrowtindale 3.0                !");
  for (int row = 1; row <= 24; ++row) {
    for (int column : {15, 40, 66}) {
      EXPECT_EQ(s.screen().colour(column, row), 10) << column << "," << row;
      EXPECT_EQ(s.screen().background(column, row), 0) << column << "," << row;
    }
    EXPECT_EQ(s.screen().text(1, row, 14), std::string(14, '.')) << row;
    EXPECT_EQ(s.screen().text(67, row, 14), std::string(14, '.')) << row;
    for (int column : {1, 14, 67, 80}) {
      EXPECT_EQ(s.screen().background(column, row), 4) << column << "," << row;
    }
  }
  EXPECT_EQ(s.screen().row(25), std::string(80, '.'));
  // Typed during the hold: neither echoed nor lost.
  s.send("0\r");
  ASSERT_TRUE(s.wait_until([&] { return s.unread_input() == 2; })) << s.unread_input();
  ASSERT_TRUE(s.read_all_shown());
  EXPECT_EQ(s.screen().text(1, 1, 14), std::string(14, '.'));
  ASSERT_TRUE(s.reach_menu());
  int64_t held = now_ms() - shown;
  EXPECT_GE(held, 4800);
  EXPECT_LE(held, 6500);
  // The queued 0 was the first answer: the menu is drawn again, and waits.
  ASSERT_TRUE(s.wait_until_waiting()) << s.screen().dump();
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
    EXPECT_EQ(s.screen().pen_background(), -1) << signals[i];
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

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  close(fd);
  return text;
}

// The program with no controlling terminal, standard input from /dev/null, and standard output
// and error each into a pipe.
Outcome run_without_terminal(std::vector<const char*> arguments) {
  int out[2], err[2];
  EXPECT_EQ(pipe(out), 0);
  EXPECT_EQ(pipe(err), 0);
  arguments.insert(arguments.begin(), testing_support::program_path());
  arguments.push_back(nullptr);
  testing_support::TempFolder own;  // its home and runtime folder, as a session gives them
  pid_t pid = fork();
  if (pid == 0) {
    setenv("HOME", own.path().c_str(), 1);
    setenv("XDG_RUNTIME_DIR", own.path().c_str(), 1);
    setsid();  // no controlling terminal
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    execv(arguments[0], const_cast<char* const*>(arguments.data()));
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  Outcome run;
  run.err = read_all(err[0]);  // standard output holds at most a pipe's capacity
  run.out = read_all(out[0]);
  waitpid(pid, &run.status, 0);
  return run;
}

TEST(Exit, WithoutATerminalTheProgramSaysSoAndEnds) {
  Outcome run = run_without_terminal({});
  EXPECT_TRUE(exited_with(run.status, 2)) << run.status;
  EXPECT_NE(run.err.find("terminale"), std::string::npos) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1);
  EXPECT_EQ(run.out, "");
}

// What a user reads after --help, word for word.
constexpr std::string_view kHelp =
    "Uso: marrowtindale [--help | --version]\n"
    "\n"
    "Codifica una riga scritta o un intero file in un file di output con una\n"
    "password, decodifica un file cos\xc3\xac codificato in un file o sullo schermo, fa\n"
    "da cronometro e da conto alla rovescia con una sveglia. Si sceglie dal menu\n"
    "scrivendo il numero e Invio; con il 5 il programma saluta ed esce.\n"
    "La codifica nasconde il testo a un'occhiata, ma non \xc3\xa8 una cifratura.\n"
    "\n"
    "Serve un terminale di almeno 80x24.\n"
    "\n"
    "Tasti:\n"
    "  Invio       conferma la risposta\n"
    "  Backspace   cancella l'ultimo carattere scritto\n"
    "  Ctrl+D      su una riga vuota, termina il programma\n"
    "  Ctrl+C      termina il programma, tranne quando si attende un solo tasto\n"
    "  Ctrl+\\      come Ctrl+C\n"
    "  Ctrl+Z      sospende il programma; fg lo riprende\n"
    "  Ctrl+L      mentre si scrive una riga, ridisegna lo schermo\n"
    "  Ogni altro carattere, Tab compreso, si scrive nella riga; gli altri tasti\n"
    "  di controllo, le frecce e i tasti funzione suonano il campanello.\n"
    "\n"
    "Opzioni:\n"
    "  --help      mostra questo aiuto ed esce\n"
    "  --version   mostra il nome e la versione ed esce\n"
    "\n"
    "Il manuale: man marrowtindale\n";

TEST(CommandLine, HelpAndVersionNeedNoTerminal) {
  struct Case {
    std::vector<const char*> arguments;
    std::string_view said;
  };
  const Case cases[] = {
      {{"--help"}, kHelp},
      {{"--version"}, "marrowtindale 3.1.0\n"},
      {{"lettera.cod", "--version", "--help"}, "marrowtindale 3.1.0\n"},
  };
  for (const Case& c : cases) {
    Outcome run = run_without_terminal(c.arguments);
    EXPECT_TRUE(exited_with(run.status, 0)) << c.arguments.back() << " " << run.status;
    EXPECT_EQ(run.out, c.said);
    EXPECT_EQ(run.err, "");
  }
  // Any other argument is ignored: the program wants its terminal, as with none.
  Outcome run = run_without_terminal({"-h", "--help=x"});
  EXPECT_TRUE(exited_with(run.status, 2)) << run.status;
  EXPECT_EQ(run.out, "");
}

// What one of the program's descriptors is open on.
std::string descriptor_target(pid_t pid, int fd) {
  char link[PATH_MAX] = {};
  std::string path = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
  ssize_t n = readlink(path.c_str(), link, sizeof link - 1);
  return n > 0 ? std::string(link, static_cast<size_t>(n)) : "closed";
}

// Started without some of its standard descriptors, the program finds them on /dev/null, and
// nothing else takes their numbers.
void expect_standard_descriptors(PtySession& s, const std::vector<int>& closed) {
  for (int fd = 0; fd < 3; ++fd) {
    bool was_closed = std::find(closed.begin(), closed.end(), fd) != closed.end();
    std::string target = descriptor_target(s.pid(), fd);
    if (was_closed) {
      EXPECT_EQ(target, "/dev/null") << fd;
    } else {
      EXPECT_EQ(target.rfind("/dev/pts/", 0), 0u) << fd << " " << target;
    }
  }
}

// The menu's prompt goes to standard output: with that on /dev/null, only the menu shows.
bool menu_drawn(PtySession& s) {
  return s.wait_for_text(35, 17, "5. Esci", 8000);
}

TEST(StandardDescriptors, WithoutStandardInputTheAnswersEndAtTheMenu) {
  const std::vector<int> closings[] = {{0, 1}, {0, 1, 2}};
  // Started together, so that their title screens are held at once.
  std::vector<std::unique_ptr<PtySession>> sessions;
  for (const std::vector<int>& closed : closings) {
    SessionOptions options;
    options.closed = closed;
    sessions.push_back(std::make_unique<PtySession>(options));
  }
  // Each while its title is held, then each once it has ended.
  for (size_t i = 0; i < std::size(closings); ++i) {
    PtySession& s = *sessions[i];
    ASSERT_TRUE(s.wait_for_text(15, 24, "!__________________________________________________!"))
        << s.screen().dump();
    expect_standard_descriptors(s, closings[i]);
  }
  for (size_t i = 0; i < std::size(closings); ++i) {
    const std::vector<int>& closed = closings[i];
    PtySession& s = *sessions[i];
    int status = s.wait_exit(8000);
    EXPECT_TRUE(exited_with(status, 0)) << closed.size() << " " << status;
    EXPECT_TRUE(s.settings_restored()) << closed.size();
    // The menu was the last picture, scrolled up by the shell's line below it.
    EXPECT_EQ(s.screen().text(35, 16, 7), "5. Esci") << s.screen().dump();
  }
}

// A folder as standard input: its read fails, which is said once at the menu, and the status
// is 1, as `cat < /` gives.
TEST(StandardDescriptors, AStandardInputThatCannotBeReadIsSaidAndEndsWithStatusOne) {
  testing_support::TempFolder folder;
  SessionOptions options;
  options.stdin_file = folder.path();
  PtySession s(options);
  int status = s.wait_exit(8000);
  EXPECT_TRUE(exited_with(status, 1)) << status;
  EXPECT_TRUE(s.settings_restored());
  const std::string said = " Errore di lettura dall'input standard: \xc3\xa8 una cartella.";
  int row = s.screen().find_row(said);
  ASSERT_NE(row, 0) << s.screen().dump();
  EXPECT_EQ(s.screen().row(row), said);
  int told = 0;
  for (int r = 1; r <= s.screen().rows(); ++r) {
    told += s.screen().row(r).find("Errore di lettura") != std::string::npos;
  }
  EXPECT_EQ(told, 1) << s.screen().dump();
  EXPECT_NE(s.screen().find_row("5. Esci"), 0) << s.screen().dump();
}

TEST(StandardDescriptors, WithoutStandardErrorTheFarewellKeyEnds) {
  const std::vector<int> closings[] = {{2}, {1, 2}};
  // Started together, so that their title screens are held at once.
  std::vector<std::unique_ptr<PtySession>> sessions;
  for (const std::vector<int>& closed : closings) {
    SessionOptions options;
    options.closed = closed;
    sessions.push_back(std::make_unique<PtySession>(options));
  }
  for (size_t i = 0; i < std::size(closings); ++i) {
    const std::vector<int>& closed = closings[i];
    PtySession& s = *sessions[i];
    ASSERT_TRUE(menu_drawn(s)) << s.screen().dump();
    expect_standard_descriptors(s, closed);
    // A countdown loads the sound library, which may complain on standard error.
    s.send("4\r");
    ASSERT_TRUE(s.wait_for(" mmh bello sto programma")) << s.screen().dump();
    s.send("1\r");
    ASSERT_TRUE(s.wait_until_waiting()) << s.screen().dump();  // for the key that starts it
    s.send("\r");
    ASSERT_TRUE(s.wait_for("E' scaduto il tempo")) << s.screen().dump();
    s.send("x");
    ASSERT_TRUE(menu_drawn(s)) << s.screen().dump();
    s.send("5\r");
    ASSERT_TRUE(s.wait_for_text(2, 23, "Per uscire")) << s.screen().dump();
    s.send("x");
    int status = s.wait_exit();
    EXPECT_TRUE(exited_with(status, 0)) << closed.size() << " " << status;
    EXPECT_TRUE(s.settings_restored()) << closed.size();
  }
}

// NO_COLOR set and not empty: every cell in the terminal's own colours.
TEST(Colours, NoColorLeavesEveryTextInTheTerminalsOwnColours) {
  struct Case {
    const char* value;
    bool coloured;
  };
  const Case cases[] = {{"1", false}, {"", true}};
  std::vector<std::unique_ptr<PtySession>> sessions;
  for (const Case& c : cases) {
    SessionOptions options;
    options.env.push_back({"NO_COLOR", c.value});
    sessions.push_back(std::make_unique<PtySession>(options));
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    PtySession& s = *sessions[i];
    ASSERT_TRUE(s.reach_menu()) << cases[i].value;
    s.send("1\r");
    ASSERT_TRUE(s.wait_for_row(10, "  Inserisci il nome di file d'output :")) << s.screen().dump();
    s.send("nome");
    ASSERT_TRUE(s.wait_for_row(10, "  Inserisci il nome di file d'output : nome"));
    if (cases[i].coloured) {
      EXPECT_EQ(s.screen().colour(3, 10), 7);
      EXPECT_EQ(s.screen().first_cell_off_black(80, 25), "");
      continue;
    }
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) {
        ASSERT_EQ(s.screen().colour(column, row), -1) << column << "," << row;
        ASSERT_EQ(s.screen().background(column, row), -1) << column << "," << row;
      }
    }
  }
}

// A terminal the program cannot drive gets nothing; one line on standard error says why.
TEST(Exit, ATerminalThatCannotMoveItsCursorIsToldSo) {
  testing_support::TempFolder folder;
  // An entry of a terminal that can only ring and return its carriage.
  folder.write("nocup.src",
               "nocup|a terminal without cursor addressing,\n\tcols#80, lines#24, "
               "bel=^G, cr=\\r,\n");
  std::string compile = "tic -o " + folder.path() + " " + folder.file("nocup.src");
  ASSERT_EQ(std::system(compile.c_str()), 0) << compile;
  struct Case {
    const char* term;  // empty: unset
    const char* said;
  };
  const Case cases[] = {{"", "TERM non è impostato"},
                        {"dumb", "TERM=dumb non lo è"},
                        {"nocup", "TERM=nocup non lo è"},
                        {"vt52", "TERM=vt52 non usa le sequenze ANSI che il programma scrive"},
                        {"senza-voce-xyz", "TERM=senza-voce-xyz è un terminale sconosciuto"}};
  for (const Case& c : cases) {
    SessionOptions options;
    options.term = c.term;
    if (std::string(c.term) == "nocup") options.env.push_back({"TERMINFO", folder.path()});
    options.stderr_file = folder.file("err");
    PtySession s(options);
    int status = s.wait_exit();
    EXPECT_TRUE(exited_with(status, 2)) << c.term << " " << status;
    EXPECT_EQ(s.bytes_received(), 0u) << c.term << "\n" << s.screen().dump();
    EXPECT_TRUE(s.settings_restored()) << c.term;
    std::string said = folder.read("err");
    EXPECT_EQ(said.rfind("marrowtindale: serve un terminale che sappia spostare il cursore", 0), 0u)
        << said;
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  }
}

// Short of memory at start-up, under any address-space limit: the dynamic loader's own refusal,
// or one line saying so with status 2 and nothing on the terminal, or the program; never a
// crash (the terminfo library crashes when an allocation fails).
TEST(Exit, TooLittleMemoryAtStartUpIsSaidInOneLine) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer cannot run under a small address-space limit";
#else
  testing_support::TempFolder folder;
  int refused = 0, started = 0;
  for (long kib = 4096; kib <= 9216; kib += 64) {
    SessionOptions options;
    options.address_space_limit = kib << 10;
    options.stderr_file = folder.file("err");
    PtySession s(options);
    int64_t deadline = now_ms() + 4000;
    int status = -1;
    while (status == -1 && s.screen().find_row("Marrowtindale") == 0 && now_ms() < deadline) {
      status = s.wait_exit(20);
    }
    std::string said = folder.read("err");
    if (status == -1) {
      EXPECT_NE(s.screen().find_row("Marrowtindale"), 0) << kib << "\n" << s.screen().dump();
      ++started;
      continue;
    }
    // The dynamic loader's own refusals end with 127 (a library or its thread-local data that
    // does not fit), before any of the program's code runs.
    if (exited_with(status, 127)) {
      EXPECT_NE(said, "") << kib;
      EXPECT_EQ(said.rfind("marrowtindale", 0), std::string::npos) << kib << ": " << said;
      continue;
    }
    EXPECT_TRUE(exited_with(status, 2)) << kib << " KiB: " << status << " " << said;
    EXPECT_EQ(said, "marrowtindale: memoria insufficiente\n") << kib;
    EXPECT_EQ(s.bytes_received(), 0u) << kib << "\n" << s.screen().dump();
    ++refused;
  }
  EXPECT_GT(refused, 0);
  EXPECT_GT(started, 0);
#endif
}

// Terminals of every kind whose entry can address the cursor get the program as before; those
// that blank in their own background get the black written out.
TEST(Exit, TerminalsThatCanMoveTheCursorGetTheProgram) {
  std::vector<std::unique_ptr<PtySession>> sessions;
  const char* terms[] = {"xterm", "linux", "screen", "tmux-256color", "vt100"};
  for (const char* term : terms) {
    SessionOptions options;
    options.term = term;
    sessions.push_back(std::make_unique<PtySession>(options));
  }
  for (size_t i = 0; i < std::size(terms); ++i) {
    PtySession& s = *sessions[i];
    EXPECT_TRUE(s.wait_for_text(15, 24, "!___", 4000)) << terms[i] << "\n" << s.screen().dump();
    EXPECT_EQ(s.screen().colour(15, 24), 10) << terms[i];
  }
  for (size_t i = 0; i < std::size(terms); ++i) {
    PtySession& s = *sessions[i];
    ASSERT_TRUE(s.reach_menu()) << terms[i] << "\n" << s.screen().dump();
    expect_menu(s);
    kill(s.pid(), SIGTERM);
    EXPECT_NE(s.wait_exit(), -1) << terms[i];
  }
}

TEST(Exit, ALostTerminalEndsTheProgram) {
  PtySession s;
  ASSERT_TRUE(s.reach_menu());
  s.close_terminal();
  int status = s.wait_exit(2000);
  EXPECT_NE(status, -1);
}

}  // namespace
