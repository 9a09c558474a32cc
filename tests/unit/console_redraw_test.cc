// The console drawing its picture again over the fake terminal, read back through a terminal
// emulator: after a stop, a resize or Ctrl+L the screen is the one a console that was never
// disturbed shows; on a small window the notice stands in for it while time goes on.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "console/console.h"
#include "engine/escapes.h"
#include "support/text_count.h"
#include "support/vterm_screen.h"
#include "unit/fake_terminal.h"

namespace console {
namespace {

using testing_support::count_of;
using testing_support::FakeTerminal;
using testing_support::VtermScreen;

// Only a fragment of the notice, enough to find the row it stands on.
constexpr std::string_view kNotice = "allargala almeno a 80x24";
// What a shell may leave: its colour, a cleared screen, its own text and cursor.
constexpr std::string_view kForeign = "\x1b[33m\x1b[2J\x1b[3;7HESTRANEO\r\n$ fg\x1b[0m";

// What the console wrote after `from_ms` up to and with `to_ms`.
std::string written_between(const FakeTerminal& terminal, int64_t from_ms, int64_t to_ms) {
  // What was written by the earlier time is a prefix of what was written by the later one, so
  // cutting it off leaves the bytes in between. The start is exclusive: 1499 to 1999 takes in a
  // redraw at 1500. from_ms must not be later than to_ms, or substr may start past the end and
  // throw.
  return terminal.written_by(to_ms).substr(terminal.written_by(from_ms).size());
}

// Every cell of the 80x25 screen at the top left, its colours and the cursor.
void expect_same_picture(const VtermScreen& expected, const VtermScreen& actual, int rows = 25) {
  // A failed ASSERT leaves only this helper, and the calling test goes on. On a wider window, the
  // columns past 80 are not compared.
  for (int row = 1; row <= rows; ++row) {
    ASSERT_EQ(expected.text(1, row, 80), actual.text(1, row, 80))
        << "row " << row << "\nexpected:\n"
        << expected.dump() << "actual:\n"
        << actual.dump();
    for (int column = 1; column <= 80; ++column) {
      ASSERT_EQ(expected.background(column, row), actual.background(column, row))
          << column << "," << row;
      // Background is compared on every cell, since it shows even under a blank; the text colour
      // only where there is a character.
      std::string cell = expected.text(column, row, 1);
      if (cell == " " || cell.empty()) continue;  // a blank's colour is never seen
      ASSERT_EQ(expected.colour(column, row), actual.colour(column, row)) << column << "," << row;
    }
  }
  EXPECT_EQ(expected.cursor_column(), actual.cursor_column());
  EXPECT_EQ(expected.cursor_row(), actual.cursor_row());
}

// A screen of a dialogue: coloured text, a status line, a prompt, then a line half typed.
void draw_dialogue(Console& console) {
  // The text takes in what a redraw could get wrong: several colours, a byte above 0x7F, a line
  // feed, a tab, and a status line drawn away from the cursor. The prompt comes last because the
  // typed line is echoed where the cursor is left.
  console.screen.clear_screen();
  console.screen.set_text_colour(14);
  console.screen.move_cursor(30, 2);
  console.screen.write_text("Titolo giallo");
  console.screen.set_text_colour(12);
  console.screen.move_cursor(5, 6);
  console.screen.write_text("rosso \xe8 qui\n\tcol tab");
  console.screen.show_status_line("stato in fondo");
  console.screen.set_text_colour(10);
  console.screen.move_cursor(1, 10);
  console.screen.write_text(" Scrivi il nomedelfile : ");
}

// The reference: the bytes of the same screen on a console nothing disturbs, the same keys
// typed.
std::string undisturbed(const std::string& typed,
                        const std::function<void(Console&)>& draw = draw_dialogue,
                        TerminalSize size = {80, 25}) {
  // The size is set before the console is made, so the console finds it at its start and no resize
  // takes place. The Enter added here is part of the reference too, so a test that compares with
  // it must also have finished its line.
  FakeTerminal terminal;
  terminal.set_size(size);
  Console console(terminal);
  draw(console);
  terminal.type_at(1100, typed + "\r");
  std::string line;
  console.keys.read_line(line, engine::Echo::shown);
  return terminal.written();
}

struct DisturbCase {
  const char* name;
  // Schedules what happens at 1500, in the middle of the typed line.
  std::function<void(FakeTerminal&)> disturb;
  // The emulator that stands for the user's window is made with this size, so it has to be the
  // last size that disturb sets.
  TerminalSize size_after;
};

// GoogleTest finds this by its name and argument type, and prints the case's name instead of the
// raw bytes of the struct.
void PrintTo(const DisturbCase& c, std::ostream* out) {
  *out << c.name;
}

class Redraw : public ::testing::TestWithParam<DisturbCase> {};

// The emulated window gets the output up to 1499, then the foreign text, then what came after it.
// It is compared first with the console's own output without the foreign text, which shows that
// the redraw wiped all of that, and at the end with a console that was never disturbed, which
// shows that the redraw itself was right.
TEST_P(Redraw, GivesThePictureOfAConsoleNeverDisturbed) {
  const DisturbCase& c = GetParam();
  FakeTerminal terminal;
  Console console(terminal);
  draw_dialogue(console);
  // Half the line is typed before the disturbance at 1500 and half after it, so the redraw has to
  // bring back the echo and the editor has to keep its text.
  terminal.type_at(1100, "mezza");
  c.disturb(terminal);
  terminal.type_at(2000, " riga\r");
  std::string line;
  ASSERT_TRUE(console.keys.read_line(line, engine::Echo::shown));
  EXPECT_EQ(line, "mezza riga");

  VtermScreen screen(c.size_after.columns, c.size_after.rows);
  screen.feed(terminal.written_by(1499));
  screen.feed(kForeign);
  screen.feed(written_between(terminal, 1499, 1999));
  VtermScreen before(80, 25);
  before.feed(terminal.written_by(1999));
  expect_same_picture(before, screen);
  // The prompt takes 25 columns and "mezza" 5, which makes the 30 read here.
  EXPECT_EQ(screen.text(1, 10, 30), " Scrivi il nomedelfile : mezza");
  // On a window of 30 rows, rows 26 to 30 lie outside the picture, and nothing foreign may be left
  // there either.
  for (int row = 26; row <= c.size_after.rows; ++row) EXPECT_EQ(screen.row(row), "") << row;

  // And the rest of the line goes on where it should.
  screen.feed(written_between(terminal, 1999, terminal.now_ms()));
  // The reference had its line typed in one go, so this also shows that typing it in two parts
  // around a redraw leaves no trace.
  VtermScreen reference(80, 25);
  reference.feed(undisturbed("mezza riga"));
  expect_same_picture(reference, screen);
}

INSTANTIATE_TEST_SUITE_P(
    Console, Redraw,
    ::testing::Values(DisturbCase{"continued",
                                  [](FakeTerminal& terminal) {
                                    terminal.event_at(1500, {TerminalEvent::continued, 0});
                                  },
                                  {80, 25}},
                      DisturbCase{"stopped_and_continued",
                                  [](FakeTerminal& terminal) {
                                    // Both events fall in the same millisecond, the stop first, so
                                    // the whole stop and return lies in the slice that starts
                                    // after 1499.
                                    terminal.event_at(1500, {TerminalEvent::stop_requested, 0});
                                    terminal.event_at(1500, {TerminalEvent::continued, 0});
                                  },
                                  {80, 25}},
                      DisturbCase{"resized_larger",
                                  [](FakeTerminal& terminal) {
                                    terminal.resize_at(1500, {100, 30});
                                  },
                                  {100, 30}},
                      DisturbCase{"too_small_then_large_enough",
                                  [](FakeTerminal& terminal) {
                                    // The notice goes up at 1500 and the picture comes back at
                                    // 1700, both before the comparison at 1999.
                                    terminal.resize_at(1500, {60, 20});
                                    terminal.resize_at(1700, {80, 25});
                                  },
                                  {80, 25}},
                      DisturbCase{"ctrl_l",
                                  [](FakeTerminal& terminal) { terminal.type_at(1500, "\x0c"); },
                                  {80, 25}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(Console, CtrlLAtAKeyWaitIsAKeyPress) {
  FakeTerminal terminal;
  Console console(terminal);
  console.screen.write_text("ciao");
  terminal.type_at(1100, "\x0c");
  // A wait for a single key hands over Ctrl+L as its code, 12, while a line being typed takes it
  // as a request to draw again.
  EXPECT_EQ(console.keys.read_key(), 12);
  EXPECT_EQ(terminal.written().find("\x1b[2J"), std::string::npos);  // nothing drawn again
}

TEST(Console, CtrlLInAHiddenLineRedrawsWithoutShowingIt) {
  FakeTerminal terminal;
  Console console(terminal);
  console.screen.write_text("Password: ");
  terminal.type_at(1100, "segreta\x0c\r");
  std::string line;
  ASSERT_TRUE(console.keys.read_line(line, engine::Echo::hidden));
  EXPECT_EQ(line, "segreta");
  std::string written = terminal.written();
  // The search for the clear starts at the prompt, so one sent earlier would not count. Were the
  // prompt missing, the search would start at npos and the check would fail.
  EXPECT_NE(written.find("\x1b[2J", written.find("Password")), std::string::npos);
  EXPECT_EQ(written.find("segreta"), std::string::npos);
}

// The notice's row, or 0.
int notice_row(const FakeTerminal& terminal, int64_t from_ms, int64_t to_ms, TerminalSize size) {
  // The emulator starts blank and gets this slice alone, so the notice is found only if it was
  // drawn within these times, not if it was left from before.
  VtermScreen screen(size.columns, size.rows);
  screen.feed(written_between(terminal, from_ms, to_ms));
  return screen.find_row(kNotice);
}

TEST(Console, ASmallWindowShowsTheNoticeWhileTimeAndKeysGoOn) {
  FakeTerminal terminal;
  Console console(terminal);
  console.screen.set_text_colour(11);
  console.screen.move_cursor(20, 5);
  console.screen.write_text("prima");
  // The window shrinks and a key arrives while the console merely sleeps: the sleep has to handle
  // the first and leave the second queued.
  terminal.resize_at(1100, {60, 20});
  terminal.type_at(1200, "k");
  console.loop.sleep_until(1500);  // the sleep goes on through the resize
  EXPECT_EQ(terminal.now_ms(), 1500);
  EXPECT_NE(notice_row(terminal, 999, 1500, {60, 20}), 0);
  VtermScreen small(60, 20);
  small.feed(terminal.written_by(1500));
  EXPECT_EQ(small.find_row("prima"), 0) << small.dump();  // the notice alone

  // All of this is drawn while the notice stands. It must stay off the terminal now, yet be there
  // when the picture returns.
  console.screen.move_cursor(20, 6);
  console.screen.write_text("dopo");
  console.bell.ring();
  console.bell.ring();
  console.screen.show_status_line("stato");
  console.loop.sleep_until(1800);
  // The bells ring, a tone's gap apart; the text reaches only the picture.
  EXPECT_EQ(terminal.bell_times(), (std::vector<int64_t>{1500, 1650}));
  // The slice starts after 1100, when the window shrank, and so covers the whole time the picture
  // was hidden up to 1800.
  std::string meanwhile = written_between(terminal, 1100, 1800);
  EXPECT_EQ(meanwhile.find("dopo"), std::string::npos) << meanwhile;
  EXPECT_EQ(meanwhile.find("stato"), std::string::npos) << meanwhile;

  // There are rows enough here and one column too few, so the width alone must keep the notice up.
  // It has to be drawn afresh for the new size, as the slice checked below starts after 1999.
  terminal.resize_at(2000, {79, 30});  // still too narrow
  console.loop.sleep_until(2100);
  EXPECT_NE(notice_row(terminal, 1999, 2100, {79, 30}), 0);

  terminal.resize_at(2500, {80, 25});
  console.loop.sleep_until(2600);
  // A blank emulator fed only the output after 2499: text drawn before the shrinking and text
  // drawn during it must both come from this one redraw.
  VtermScreen screen(80, 25);
  screen.feed(written_between(terminal, 2499, 2600));
  EXPECT_EQ(screen.find_row(kNotice), 0);
  EXPECT_EQ(screen.text(20, 5, 5), "prima");
  EXPECT_EQ(screen.colour(20, 5), 11);
  EXPECT_EQ(screen.text(20, 6, 4), "dopo");
  EXPECT_EQ(screen.text(1, 25, 5), "stato");
  // "dopo" starts at column 20 and is 4 long, which leaves the cursor at 24. The status line,
  // drawn afterwards on row 25, must not have moved it.
  EXPECT_EQ(screen.cursor_column(), 24);
  EXPECT_EQ(screen.cursor_row(), 6);
  // The key typed meanwhile was kept for the next key wait.
  EXPECT_EQ(console.keys.read_key(), 'k');
}

TEST(Console, ALineTypedOnASmallWindowIsEchoedIntoThePicture) {
  FakeTerminal terminal;
  terminal.set_size({70, 24});
  Console console(terminal);
  EXPECT_NE(notice_row(terminal, 0, 1000, {70, 24}), 0);  // from the start
  console.screen.move_cursor(1, 3);
  console.screen.write_text("Nome: ");
  // DEL takes away the c, and Ctrl+L asks for a redraw while the window is still too small. The
  // prompt must stay hidden even so, which the slice up to 1299 checks below.
  terminal.type_at(1100, "abc\x7f\x0c");
  terminal.resize_at(1300, {80, 24});
  terminal.type_at(1400, "d\r");
  std::string line;
  ASSERT_TRUE(console.keys.read_line(line, engine::Echo::shown));
  EXPECT_EQ(line, "abd");
  EXPECT_EQ(written_between(terminal, 999, 1299).find("Nome"), std::string::npos);
  // The resize at 1300 brings back the prompt with "ab", the echo typed unseen, and the d at 1400
  // is written after it.
  VtermScreen screen(80, 24);
  screen.feed(written_between(terminal, 1299, 1400));
  EXPECT_EQ(screen.row(3), "Nome: abd");
}

TEST(Console, OnA24RowTerminalTheRowPastTheLastScrolls) {
  FakeTerminal terminal;
  terminal.set_size({80, 24});
  Console console(terminal);
  console.screen.move_cursor(1, 23);
  // The lines start on rows 23 and 24, and the third scrolls the window by one, so the three end
  // on rows 22, 23 and 24.
  console.screen.write_text("penultima\nultima\nsotto");
  terminal.type_at(1100, "\x0c");
  terminal.type_at(1200, "\r");
  std::string line;
  console.keys.read_line(line, engine::Echo::shown);
  // The first emulator shows the text as it was first drawn, by 1000; the second shows only the
  // Ctrl+L redraw at 1100, over foreign text. Both must have scrolled alike.
  VtermScreen screen(80, 24);
  screen.feed(terminal.written_by(1000));
  VtermScreen redrawn(80, 24);
  redrawn.feed(kForeign);
  redrawn.feed(written_between(terminal, 1000, 1100));
  for (VtermScreen* s : {&screen, &redrawn}) {
    EXPECT_EQ(s->row(22), "penultima") << s->dump();
    EXPECT_EQ(s->row(23), "ultima");
    EXPECT_EQ(s->row(24), "sotto");
  }
}

// Sixty lines in three colours: more than 24 scroll by on a 24-row window; then a prompt.
void write_sixty_lines(Console& console) {
  for (int line = 1; line <= 60; ++line) {
    // The colours run from 9 to 11, so neighbouring lines differ and a row redrawn one place off
    // shows in its colour as well as its number. Every fourth line also has a tab and a byte above
    // 0x7F.
    console.screen.set_text_colour(9 + line % 3);
    console.screen.write_text("riga " + std::to_string(line) + (line % 4 ? "\n" : "\t\xe8\n"));
  }
  console.screen.write_text(" Scrivi : ");
}

TEST(Console, OnA24RowWindowARedrawAfterScrollingGivesTheUndisturbedPicture) {
  VtermScreen reference(80, 24);
  reference.feed(undisturbed("mezza riga", write_sixty_lines, {80, 24}));
  ASSERT_EQ(reference.row(1), "riga 39");
  ASSERT_EQ(reference.row(23), " Scrivi : mezza riga");
  const DisturbCase cases[] = {
      {"stopped_and_continued",
       [](FakeTerminal& t) {
         t.event_at(1500, {TerminalEvent::stop_requested, 0});
         t.event_at(1500, {TerminalEvent::continued, 0});
       },
       {80, 24}},
      {"resized_to_the_same_size",
       [](FakeTerminal& t) {
         t.resize_at(1500, {80, 24});
       },
       {80, 24}},
      {"resized_wider",
       [](FakeTerminal& t) {
         t.resize_at(1500, {120, 24});
       },
       {120, 24}},
      {"ctrl_l", [](FakeTerminal& t) { t.type_at(1500, "\x0c"); }, {80, 24}},
  };
  // Here the comparison is made once, after the line is finished, and over 24 rows only, the
  // height of the reference.
  for (const DisturbCase& c : cases) {
    FakeTerminal terminal;
    terminal.set_size({80, 24});
    Console console(terminal);
    write_sixty_lines(console);
    terminal.type_at(1100, "mezza");
    c.disturb(terminal);
    terminal.type_at(2000, " riga\r");
    std::string line;
    ASSERT_TRUE(console.keys.read_line(line, engine::Echo::shown)) << c.name;
    VtermScreen screen(c.size_after.columns, c.size_after.rows);
    screen.feed(terminal.written_by(1499));
    screen.feed(kForeign);
    screen.feed(written_between(terminal, 1499, terminal.now_ms()));
    SCOPED_TRACE(c.name);
    expect_same_picture(reference, screen, 24);
  }
}

// What happens to the window at one moment: a new size, a stop and continue, or both.
struct WindowStep {
  int64_t at_ms;
  // With no value the window keeps its size, and the step is a stop alone.
  std::optional<TerminalSize> size;
  bool stop = false;
};

// A decoder's screen that has scrolled, a line half typed at 1100 and finished at 2000; in
// between, the steps, each with foreign text over the screen. After any of them the picture is
// the one a console never disturbed shows, drawn once at each moment.
TEST(Console, AfterAnyResizesAndStopsTheScreenIsDrawnOnceAndKeepsEveryRow) {
  using Steps = std::vector<WindowStep>;
  // The picture fits in small only with a row missing, and in tiny not at all, where the notice
  // replaces it. The window starts at 80x25 and each case ends at that size, as the references
  // have it.
  const TerminalSize small{80, 24}, full{80, 25}, tiny{60, 20};
  const Steps cases[] = {
      {{1500, std::nullopt, true}},
      {{1500, full, true}},
      {{1500, small}, {1600, full}},
      {{1500, small}, {1600, full, true}},
      {{1500, small, true}, {1600, std::nullopt, true}, {1700, full}},
      {{1500, small}, {1600, tiny}, {1700, small}, {1800, full}},
  };
  // Two moments of one undisturbed run: the line half typed, just before 2000, and the line
  // finished.
  VtermScreen undisturbed_before(80, 25), undisturbed(80, 25);
  {
    FakeTerminal terminal;
    Console console(terminal);
    write_sixty_lines(console);
    terminal.type_at(1100, "mezza");
    terminal.type_at(2000, " riga\r");
    std::string line;
    console.keys.read_line(line, engine::Echo::shown);
    undisturbed_before.feed(terminal.written_by(1999));
    undisturbed.feed(terminal.written());
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    FakeTerminal terminal;
    Console console(terminal);
    write_sixty_lines(console);
    terminal.type_at(1100, "mezza");
    for (const WindowStep& step : cases[i]) {
      // A step's stop, continue and resize share one moment and are queued in this order, so the
      // console has to join them into a single redraw.
      if (step.stop) terminal.event_at(step.at_ms, {TerminalEvent::stop_requested, 0});
      if (step.stop) terminal.event_at(step.at_ms, {TerminalEvent::continued, 0});
      if (step.size) terminal.resize_at(step.at_ms, *step.size);
    }
    terminal.type_at(2000, " riga\r");
    std::string line;
    ASSERT_TRUE(console.keys.read_line(line, engine::Echo::shown));
    VtermScreen screen(80, 25);
    screen.feed(terminal.written_by(1499));
    // Each slice starts where the last one ended, so no output is fed twice or left out. The steps
    // of a case must therefore be in order of time.
    int64_t last_ms = 1499;
    for (const WindowStep& step : cases[i]) {
      // The emulator takes the new size before it gets the bytes, since the console drew them for
      // that size.
      if (step.size) screen.resize(step.size->columns, step.size->rows);
      screen.feed(kForeign);
      std::string drawn = written_between(terminal, last_ms, step.at_ms);
      // Exactly one clear for each step: none would leave the foreign text, and a second would
      // mean the picture was drawn twice. The step down to the tiny window counts too, where what
      // is drawn is the notice.
      EXPECT_EQ(count_of(drawn, engine::kHomeAndClear), 1u) << step.at_ms;
      screen.feed(drawn);
      last_ms = step.at_ms;
    }
    screen.feed(written_between(terminal, last_ms, 1999));
    expect_same_picture(undisturbed_before, screen);
    screen.feed(written_between(terminal, 1999, terminal.now_ms()));
    expect_same_picture(undisturbed, screen);
  }
}

TEST(Console, ShrinkingBelowTheCursorsRowKeepsThatRow) {
  FakeTerminal terminal;
  Console console(terminal);
  console.screen.move_cursor(1, 1);
  console.screen.write_text("prima riga");
  console.screen.move_cursor(1, 25);
  console.screen.write_text("> ");
  // One row has to go when 25 become 24. The cursor is on the last, so the picture moves up and
  // loses its first row instead: the prompt goes from row 25 to row 24.
  terminal.resize_at(1100, {80, 24});
  terminal.type_at(1200, "x");
  EXPECT_EQ(console.keys.read_key(), 'x');
  VtermScreen screen(80, 24);
  screen.feed(written_between(terminal, 1099, 1200));
  EXPECT_EQ(screen.row(24), ">");
  EXPECT_EQ(screen.find_row("prima riga"), 0);
  EXPECT_EQ(screen.cursor_row(), 24);
  // The prompt's ">" and blank fill columns 1 and 2, so the cursor belongs in column 3, although
  // the row above is read back without its trailing blank.
  EXPECT_EQ(screen.cursor_column(), 3);
}

}  // namespace
}  // namespace console
