// The title, the menu and the farewell, run in-process on the fake clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/farewell.h"
#include "shell/main_menu.h"
#include "shell/title_screen.h"
#include "unit/dialogue_run.h"

namespace shell {
namespace {

using testing_support::DialogueRun;
using testing_support::VtermScreen;

constexpr const char* kMenu[] = {"Segli cosa cazzo fare",  "1. Codifica",
                                 "2. DeCodifica",          "3. Cronometro",
                                 "4. Conto Alla Rovescia", "5. Esci"};

// Light green, the prompt light grey, all on black as on a console.
void expect_menu(const VtermScreen& screen) {
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(screen.row(12 + i), std::string(34, ' ') + kMenu[i]) << screen.dump();
    EXPECT_EQ(screen.colour(35, 12 + i), 10);
  }
  EXPECT_EQ(screen.row(18), " Scrivi il numero :");
  EXPECT_EQ(screen.colour(2, 18), 7);
  EXPECT_EQ(screen.first_cell_off_black(80, 25), "");
  EXPECT_EQ(screen.cursor_row(), 18);
  EXPECT_EQ(screen.cursor_column(), 21);
}

TEST(Title, IsFramedInGreenOverWhatWasThereAndHeldFiveSecondsWithTypedKeysWaiting) {
  DialogueRun run;
  run.type_at(2000, "0\r");  // during the hold: neither echoed nor lost
  run.run([](dialogue::Context& io) {
    show_title_screen(io);
    run_main_menu(io);
  });
  VtermScreen screen(80, 25);
  for (int row = 0; row < 25; ++row) screen.feed(std::string(80, '.') + (row < 24 ? "\r\n" : ""));
  screen.feed(run.terminal.written_by(5999));
  EXPECT_EQ(screen.text(15, 1, 52), std::string(52, '-'));
  for (int row = 1; row <= kTitleRowCount; ++row) {
    EXPECT_EQ(screen.text(15, row, 52), kTitleRows[row - 1]) << row;
    EXPECT_EQ(screen.colour(15, row), 10) << row;
    EXPECT_EQ(screen.colour(66, row), 10) << row;
    EXPECT_EQ(screen.text(1, row, 14), std::string(14, '.')) << row;
    EXPECT_EQ(screen.text(67, row, 14), std::string(14, '.')) << row;
  }
  EXPECT_EQ(screen.row(25), std::string(80, '.'));
  // Drawn at once, then nothing more until five seconds have passed.
  EXPECT_EQ(run.terminal.written_by(1000), run.terminal.written_by(5999));
  EXPECT_NE(run.terminal.written_by(6000), run.terminal.written_by(5999));
  // The queued 0 was the first answer: the menu is drawn again, and waits.
  std::unique_ptr<VtermScreen> after = run.screen();
  expect_menu(*after);
  EXPECT_EQ(after->row(1), "");
  EXPECT_EQ(after->row(19), "");
}

TEST(Menu, OtherNumbersDrawTheMenuAgain) {
  for (const char* answer : {"0", "6", "-3", "99999999999"}) {
    DialogueRun run;
    run.type({std::string(answer) + "\r"});
    run.run(run_main_menu);
    std::unique_ptr<VtermScreen> screen = run.screen();
    expect_menu(*screen);
    EXPECT_EQ(screen->row(19), "") << answer;
  }
}

struct Choice {
  const char* name;
  std::string typed;
  int row;  // where the dialogue chosen shows its first text
  std::string text;
};

void PrintTo(const Choice& c, std::ostream* out) {
  *out << c.name;
}

class MenuChoice : public ::testing::TestWithParam<Choice> {};

TEST_P(MenuChoice, StartsItsDialogue) {
  const Choice& c = GetParam();
  DialogueRun run;
  run.type({c.typed});
  run.run(run_main_menu);
  std::unique_ptr<VtermScreen> screen = run.screen();
  EXPECT_EQ(screen->row(c.row), c.text) << screen->dump();
}

INSTANTIATE_TEST_SUITE_P(
    Menu, MenuChoice,
    ::testing::Values(
        Choice{"encoder", "1\r", 10, "  Inserisci il nome di file d'output :"},
        Choice{"decoder", "2\r", 19, " Scrivi il nomedelfile dove c'e' la codificazione:"},
        Choice{"stopwatch", "3\r", 4, " basta cliccare invio :"},
        Choice{"countdown", "4\r", 10,
               " mmh bello sto programma cia pure il conto alla rovescia :)"},
        Choice{"farewell", "5\r", 23,
               " Per uscire basta che schiacciate invio o qualsiasi altro carattere , O revoir"},
        // A word is no number: the choice stays 1, and the encoder takes the word as its name.
        Choice{"word_to_the_encoder", "abc\r", 11,
               " Scrivi una pass che poi userai per ridecifrarlo:"},
        // What is left on the menu's line is the next question's answer.
        Choice{"stopwatch_then_countdown", "3 4\rabc", 10,
               " mmh bello sto programma cia pure il conto alla rovescia :)"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(Menu, AWordIsTakenByTheEncoderAsItsFileName) {
  DialogueRun run;
  run.type({"abc\r"});
  run.run(run_main_menu);
  std::unique_ptr<VtermScreen> screen = run.screen();
  EXPECT_EQ(screen->row(10), "  Inserisci il nome di file d'output :");
  EXPECT_EQ(screen->colour(3, 10), 7);
  EXPECT_EQ(screen->first_cell_off_black(80, 25), "");
  // Taken from the line already typed, it is not echoed again: the next question follows.
  EXPECT_EQ(screen->row(11), " Scrivi una pass che poi userai per ridecifrarlo:");
}

TEST(Menu, TheLineEditorEchoesAndErases) {
  DialogueRun run;
  run.type({"12x\x7f\x7f", "\x1b[A\x1b[D5", "\x7f\r"});  // arrows do nothing in a typed line
  run.run(run_main_menu);
  EXPECT_EQ(run.screen(1100)->row(18), " Scrivi il numero : 1");
  EXPECT_EQ(run.screen(1100)->colour(21, 18), 7);  // typed text as standard output's
  EXPECT_EQ(run.screen(1100)->background(21, 18), 0);
  EXPECT_EQ(run.screen(1100)->first_cell_off_black(80, 25), "");
  EXPECT_EQ(run.screen(1200)->row(18), " Scrivi il numero : 15");
  EXPECT_EQ(run.screen()->row(10), "  Inserisci il nome di file d'output :");
}

TEST(Farewell, ShowsItsLinesInGreenThenOneKeyEndsTheProgram) {
  DialogueRun run;
  run.type({"5\r"});
  run.type_at(3000, "\x1b[15~");  // a function key counts as a key press
  std::optional<process::ProgramEnd> end = run.run(run_main_menu);
  ASSERT_TRUE(end);
  EXPECT_FALSE(end->by_signal());
  EXPECT_EQ(end->status(), 0);
  EXPECT_EQ(run.terminal.now_ms(), 3000);  // it waited for the key
  std::unique_ptr<VtermScreen> screen = run.screen();
  EXPECT_EQ(screen->row(5),
            " Ringrazio tutti quelli che mi hano aiutato per lo sviluppo di questo programma");
  EXPECT_EQ(screen->text(2, 7, 79),
            "Sopratutto a quelle persone alle quali ho fatto saltare i nervi per errori da  ");
  EXPECT_EQ(screen->row(9),
            " Principiante , Spero che vi sia piaciuto il mio programma e sopratutto che vi");
  EXPECT_EQ(screen->row(11),
            " Sia stato utile in qualche caso , inoltre se non vi funzia la decodificazione");
  EXPECT_EQ(
      screen->text(2, 13, 79),
      "di un file codificato da file , \xc3\xa8 normale a causa delle discordanze dei caratt.");
  EXPECT_EQ(screen->text(80, 13, 1), ".");
  EXPECT_EQ(screen->row(14), "");
  EXPECT_EQ(screen->row(15),
            " Tra windows e il dos , cmq se mi voleste conntattare potete farlo via irc:");
  EXPECT_EQ(screen->row(17),
            " #dorlanthe Oppure per via mail : dorlanthe@example.org oppure via WEB:");
  EXPECT_EQ(screen->row(19), " http://www.example.org/marrowtindale");
  EXPECT_EQ(screen->row(23),
            " Per uscire basta che schiacciate invio o qualsiasi altro carattere , O revoir");
  for (int row : {5, 7, 9, 11, 13, 15, 17, 19, 23}) EXPECT_EQ(screen->colour(2, row), 10);
  EXPECT_EQ(screen->first_cell_off_black(80, 25), "");
}

TEST(Exit, EndOfInputAtTheMenuEndsTheProgramNormally) {
  DialogueRun run;
  run.type({"\x04"});
  std::optional<process::ProgramEnd> end = run.run(run_main_menu);
  ASSERT_TRUE(end);
  EXPECT_FALSE(end->by_signal());
  EXPECT_EQ(end->status(), 0);
}

// The last picture stays, scrolled up by the line feed that gives the shell a line of its own
// below it, blank in the terminal's own colours, however the program ends.
TEST(Exit, TheLastPictureStaysAboveACleanLineForTheShell) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    int signal;  // sent at the menu's prompt, or 0
    int row;     // a row of the last picture, where it shows at the end
    const char* text;
  };
  const char* kLeave =
      " Per uscire basta che schiacciate invio o qualsiasi altro carattere , O revoir";
  const Case cases[] = {
      {"the farewell's key", {"5\r", "x"}, 0, 22, kLeave},
      {"Ctrl+C at the prompt", {}, SIGINT, 17, " Scrivi il numero :"},
      {"Ctrl+\\ at the prompt", {}, SIGQUIT, 17, " Scrivi il numero :"},
      {"the end of input", {"\x04"}, 0, 17, " Scrivi il numero :"},
  };
  for (const Case& c : cases) {
    DialogueRun run;
    run.type(c.keys);
    if (c.signal != 0)
      run.terminal.event_at(1100, {console::TerminalEvent::ending_signal, c.signal});
    ASSERT_TRUE(run.run(run_main_menu)) << c.name;
    run.leave_screen();
    std::unique_ptr<VtermScreen> screen = run.screen();
    EXPECT_EQ(screen->row(c.row), c.text) << c.name << "\n" << screen->dump();
    EXPECT_EQ(screen->background(1, 24), 0) << c.name;
    EXPECT_EQ(screen->cursor_row(), 25) << c.name;
    EXPECT_EQ(screen->cursor_column(), 1) << c.name;
    for (int column = 1; column <= 80; ++column) {
      ASSERT_EQ(screen->background(column, 25), -1) << c.name << " " << column;
    }
    EXPECT_EQ(screen->row(25), "") << c.name;
  }
}

}  // namespace
}  // namespace shell
