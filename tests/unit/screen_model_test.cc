// The picture the writer keeps, checked against a real terminal emulator: whatever was
// written, redraw() into a fresh terminal shows the same cells, colours and cursor.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/screen_writer.h"
#include "support/vterm_screen.h"

namespace engine {
namespace {

using testing_support::VtermScreen;

// Compares two emulators cell by cell, then their cursors and pens. A mismatch inside the loops is
// an ASSERT, which returns from this helper alone and skips the checks after it; the caller runs
// on, so a test that loops must look at HasFatalFailure() itself.
void expect_same_screen(const VtermScreen& drawn, const VtermScreen& redrawn, int rows,
                        const std::string& what) {
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      // The right half of a wide character reads back as an empty string, so 中 at column 10 is
      // compared as text at 10 and as "" at 11. A redraw that put the character one column off
      // fails on the text before colours are looked at.
      std::string cell = drawn.text(column, row, 1);
      ASSERT_EQ(cell, redrawn.text(column, row, 1))
          << what << " at " << column << "," << row << "\n"
          << drawn.dump() << "redrawn:\n"
          << redrawn.dump();
      // Blanks too: a redraw keeps the black under the picture, and the terminal's own where
      // the program never drew. (The emulator keeps no colour of its own in the right half of
      // a wide character.)
      if (!cell.empty()) {
        ASSERT_EQ(drawn.background(column, row), redrawn.background(column, row))
            << what << " background at " << column << "," << row << "\n"
            << drawn.dump();
      }
      // The text colour of a blank cannot be seen, so a redraw may leave a different one there.
      // Its background was compared above.
      if (cell != " " && !cell.empty()) {
        ASSERT_EQ(drawn.colour(column, row), redrawn.colour(column, row))
            << what << " colour at " << column << "," << row << " [" << cell << "]\n"
            << drawn.dump();
      }
    }
  }
  EXPECT_EQ(drawn.cursor_column(), redrawn.cursor_column()) << what;
  EXPECT_EQ(drawn.cursor_row(), redrawn.cursor_row()) << what;
  // The pens count too: output that follows the redraw without setting a colour would otherwise
  // look different from the same output on the first terminal.
  EXPECT_EQ(drawn.pen_colour(), redrawn.pen_colour()) << what;
  EXPECT_EQ(drawn.pen_background(), redrawn.pen_background()) << what;
}

// The writer's bytes on an 80-column terminal of the given height, then its redraw() on a
// fresh one: the two must agree.
class Redraw {
 public:
  // The writer and the emulator must be given the same height, or they would scroll at different
  // rows and the pictures would part.
  explicit Redraw(int rows) : rows_(rows), drawn_(kScreenColumns, rows) { writer.set_height(rows); }
  void check(const std::string& what) {
    // The order matters. settle() first brings out what the writer still holds back, such as half
    // a UTF-8 character or a carriage return waiting for its line feed. The output is then taken
    // before redraw(), so that the second take holds the redraw's bytes and not the original
    // drawing.
    writer.settle();
    drawn_.feed(writer.take_output());
    writer.redraw();
    VtermScreen redrawn(kScreenColumns, rows_);
    // Leaves text, a red pen and a cursor away from the corner, so a redraw that counts on any of
    // these being at its default fails the comparison.
    redrawn.feed("\x1b[31mleft over\r\n\x1b[5;5Hmore");  // a redraw starts from a clean screen
    redrawn.feed(writer.take_output());
    expect_same_screen(drawn_, redrawn, rows_, what);
  }
  ScreenWriter writer;
  const VtermScreen& drawn() const { return drawn_; }

 private:
  int rows_;
  VtermScreen drawn_;
};

// Mixes both pens and two colours. The cursor ends in mid-row: the prompt fills columns 1 to 20
// and "città", six bytes but five cells, leaves it at column 26 of row 18.
TEST(ScreenModel, AMenuInColoursIsDrawnAgainAsItWas) {
  Redraw r(25);
  r.writer.set_text_colour(10);
  r.writer.clear_screen();
  r.writer.move_cursor(35, 10);
  r.writer.put("Segli cosa fare", Pen::console);
  r.writer.set_text_colour(7);
  r.writer.move_cursor(35, 11);
  r.writer.put("1. Codifica", Pen::console);
  r.writer.move_cursor(1, 18);
  r.writer.put(" Scrivi il numero : ", Pen::standard_output);
  r.writer.put("città", Pen::standard_output);
  r.check("menu");
}

TEST(ScreenModel, WideCharactersMarksAndSymbolsAreDrawnAgain) {
  Redraw r(25);
  r.writer.move_cursor(75, 3);
  // From column 75: a, b, then 中 at 77-78 and 文 at 79-80, so the next 中 opens row 4. The literal
  // is split before the e because e is a hex digit and would be read as part of the \xad escape.
  r.writer.put(
      "ab\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad"
      "e\xcc\x81\xcc\x80 \xe4\xb8\xad\xcc\x81",
      Pen::standard_output);
  // Starts at column 7 of row 4. The first tab goes to 9, where the x takes its mark; the second
  // goes to 17, and the mark after it sits on the blank at 16. The escape byte shows as a symbol,
  // so "[2J" is plain text and clears nothing.
  r.writer.put("\tx\xcc\x81\t\xcc\x81\x1b[2J\x81\xe2\x80\xae\r\xf0\x9f\x98\x80", Pen::console);
  r.check("wide and marks");
}

TEST(ScreenModel, TheStatusLineAndBlankedCellsAreDrawnAgain) {
  Redraw r(24);
  r.writer.move_cursor(1, 20);
  r.writer.put("riga", Pen::console);
  r.writer.draw_status_line("Codifica: 42%");
  // Goes on at column 5, since the status line gives the cursor back. The wide character lands on
  // 10-11 and is then erased by its two cells.
  r.writer.put(" dopo\xe4\xb8\xad", Pen::console);
  r.writer.erase_previous_cells(2);
  r.check("status line");
}

// On an 80x24 terminal that has scrolled, Backspace across a wrapped line still erases the
// cells the typed characters took.
TEST(ScreenModel, BackspaceAcrossAWrapAfterScrollingErasesTheRightCells) {
  Redraw r(24);
  r.writer.move_cursor(1, 24);
  r.writer.put("\n\n Scrivi il testo: ", Pen::standard_output);
  std::string typed(60, 'x');
  // The prompt takes 18 columns and the x's 19 to 78, so the first 中 fills 79-80 and the second
  // wraps to a new last row. That scroll moves the prompt from row 24 to 23, and the erasing has
  // to follow it there.
  typed += "\xe4\xb8\xad\xe4\xb8\xad";  // ends on the next row, which scrolls the screen
  r.writer.put(typed, Pen::standard_output);
  // One call per typed character, last first: the two wide ones, then two x's, which leaves 58.
  for (int cells : {2, 2, 1, 1}) r.writer.erase_previous_cells(cells);
  r.check("erased after scrolling");
  EXPECT_EQ(r.drawn().row(24), "");
  EXPECT_EQ(r.drawn().row(23), " Scrivi il testo: " + std::string(58, 'x'));
  EXPECT_EQ(r.writer.row(), 23);
  // 18 columns of prompt and 58 x's put the cursor on column 77.
  EXPECT_EQ(r.writer.column(), 77);
}

TEST(ScreenModel, TakingAMarkOffDrawsItsCharacterAgain) {
  Redraw r(25);
  r.writer.move_cursor(1, 2);
  r.writer.put("cafe\xcc\x81", Pen::standard_output);
  // Zero cells means the last thing typed was a combining mark: the cursor stays at column 5, and
  // the e must appear again without its accent.
  r.writer.erase_previous_cells(0);
  r.check("mark taken off");
  EXPECT_EQ(r.drawn().row(2), "cafe");
  EXPECT_EQ(r.writer.column(), 5);
}

// Writes of every kind, cut anywhere, in any order, on both heights.
TEST(ScreenModel, AnyMixOfWritesIsDrawnAgainAsTheTerminalShowsIt) {
  // "\xe4" and "\xb8\xad" are the two parts of 中, so drawn one after the other they test a
  // character cut between writes, and drawn apart they are stray bytes. The 97 w's are longer than
  // a row and wrap from whatever column they start.
  const std::vector<std::string> pieces = {"abc",
                                           "hello world ",
                                           std::string(97, 'w'),
                                           "\xc3\xa9",
                                           "\xe4\xb8\xad",
                                           "\xe4",
                                           "\xb8\xad",
                                           "e\xcc\x81",
                                           "\xcc\x81",
                                           "\t",
                                           "\n",
                                           "\r\n",
                                           "\r",
                                           "\x1b[2J",
                                           "\x81",
                                           "\x92",
                                           "\xe2\x80\xae",
                                           "\xc2\x9b",
                                           std::string(1, '\0'),
                                           "\x7f",
                                           "\xef\xbc\xa1"};
  for (int rows : {25, 24}) {
    for (unsigned seed = 1; seed <= 300; ++seed) {
      // Seeded from the loop, so the rows and seed in a failure's message are enough to run that
      // sequence again.
      std::mt19937 random(seed);
      Redraw r(rows);
      for (int step = 0; step < 150; ++step) {
        switch (random() % 12) {
          case 0:
            r.writer.set_text_colour(static_cast<int>(random() % 16));
            break;
          case 1:
            // Columns run from 0 to 83 and rows from 0 to 26, so some moves fall off the screen on
            // purpose.
            r.writer.move_cursor(static_cast<int>(random() % 84), static_cast<int>(random() % 27));
            break;
          case 2:
            r.writer.erase_previous_cells(static_cast<int>(random() % 4));
            break;
          case 3:
            r.writer.draw_status_line(random() % 2 ? "Decodifica: 7%" : "");
            break;
          case 4:
            // One step in 96 on average, so that a run of 150 steps usually has time to fill and
            // scroll the screen between clears.
            if (random() % 8 == 0) r.writer.clear_screen();
            break;
          default:
            r.writer.put(pieces[random() % pieces.size()],
                         random() % 2 ? Pen::console : Pen::standard_output);
        }
      }
      r.check("rows " + std::to_string(rows) + " seed " + std::to_string(seed));
      // check() cannot stop this loop by itself; without this, one fault would be reported again
      // for seed after seed.
      if (HasFatalFailure()) return;
    }
  }
}

TEST(ScreenModel, TheTooSmallNoticeIsCentredAndFitsTheWindow) {
  struct Size {
    int columns, rows;
    bool whole;  // room for every word
  };
  const std::string notice = "Finestra troppo piccola: allargala almeno a 80x24";
  // The narrow sizes are the edge cases. At 9 columns "allargala" fits exactly; at 12 by 3 the
  // first three words need a row each, so the rows run out after "piccola:".
  for (Size size : {Size{79, 24, true}, Size{40, 10, true}, Size{20, 5, true}, Size{12, 3, false},
                    Size{100, 20, true}, Size{9, 8, true}}) {
    ScreenWriter writer;
    writer.put("picture", Pen::console);
    writer.draw_notice(notice, size.columns, size.rows);
    VtermScreen term(size.columns, size.rows);
    term.feed(writer.take_output());
    std::string words;
    int first = 0, last = 0;
    for (int row = 1; row <= size.rows; ++row) {
      std::string line = term.row(row);
      if (line.empty()) continue;
      if (first == 0) first = row;
      last = row;
      size_t start = line.find_first_not_of(' ');
      // Blanks to the right of the text, as row() drops trailing ones. A 34-letter line centred in
      // 40 columns has start 3 and size 37, so 3 here. The values are unsigned, hence the
      // subtraction below taken from the larger side.
      size_t right = static_cast<size_t>(size.columns) - line.size();
      EXPECT_LE(start > right ? start - right : right - start, 1u) << size.columns << " " << row;
      // Each wrap is turned back into one space, so the rows joined can be compared with the
      // notice itself.
      if (!words.empty()) words += ' ';
      words.append(line, start);
    }
    if (size.whole) {
      EXPECT_EQ(words, notice) << size.columns;
    } else {
      EXPECT_EQ(notice.substr(0, words.size()), words) << size.columns;
      // A cut notice must have used every row before giving up words.
      EXPECT_EQ(last - first + 1, size.rows) << size.columns;
    }
    EXPECT_LE(std::abs((first - 1) - (size.rows - last)), 1) << size.columns;
    EXPECT_EQ(term.find_row("picture"), 0);
    for (int row = 1; row <= size.rows; ++row) {
      for (int column = 1; column <= size.columns; ++column) {
        ASSERT_EQ(term.background(column, row), 0) << size.columns << ": " << column << "," << row;
      }
    }
    int word = static_cast<int>(term.row(first).find_first_not_of(' ')) + 1;
    EXPECT_EQ(term.colour(word, first), 7) << size.columns;
  }
}

// "uno" on the first row, "due" on the second, "ultima" on the last of 25.
ScreenModel three_rows() {
  ScreenModel model;
  model.write_ascii(1, 1, "uno", -1);
  model.write_ascii(1, 2, "due", -1);
  model.write_ascii(1, 25, "ultima", 10);
  return model;
}

// Six columns, the length of "ultima"; shorter words come back padded with blanks. The cast to
// char holds because these tests read plain ASCII.
std::string row_start(const ScreenModel& model, int row) {
  std::string text;
  for (int column = 1; column <= 6; ++column) text += static_cast<char>(model.cell(column, row).ch);
  return text;
}

TEST(ScreenModel, AShorterWindowHidesRowsAndATallerOneShowsThemAgain) {
  {  // the cursor on the last row: the first row is hidden, and comes back
    ScreenModel model = three_rows();
    // set_height() takes the new height and the cursor's row, and returns the row the cursor is on
    // afterwards. Row 25 does not fit in 24, so the picture moves up by one and the cursor with
    // it.
    EXPECT_EQ(model.set_height(24, 25), 24);
    EXPECT_EQ(model.height(), 24);
    EXPECT_EQ(row_start(model, 1), "due   ");
    EXPECT_EQ(row_start(model, 24), "ultima");
    // Asking for 40 gives 25, the model's full height, and the hidden row pushes the cursor back
    // down from 24 to 25.
    EXPECT_EQ(model.set_height(40, 24), 25);
    EXPECT_EQ(model.height(), 25);
    EXPECT_EQ(row_start(model, 1), "uno   ");
    EXPECT_EQ(row_start(model, 25), "ultima");
    EXPECT_EQ(model.cell(1, 25).colour, 10);
  }
  {  // the cursor higher: the last row is hidden, and comes back
    ScreenModel model = three_rows();
    // Row 3 fits in the shorter window, so nothing moves and the bottom row is the one hidden.
    EXPECT_EQ(model.set_height(24, 3), 3);
    EXPECT_EQ(row_start(model, 1), "uno   ");
    EXPECT_EQ(model.set_height(25, 3), 3);
    EXPECT_EQ(row_start(model, 25), "ultima");
  }
  {  // a scroll on the short window brings in a blank row in place of the hidden last one
    ScreenModel model = three_rows();
    model.set_height(24, 3);
    model.scroll_up(7);
    EXPECT_EQ(row_start(model, 1), "due   ");
    EXPECT_EQ(row_start(model, 24), "      ");
    EXPECT_EQ(model.cell(80, 24).colour, 7);
    // "uno", scrolled off the top, is what comes back, so the picture moves down and the cursor
    // goes from 2 to 3. "ultima" was lost to the scroll, and row 25 is the blank it brought in.
    EXPECT_EQ(model.set_height(25, 2), 3);
    EXPECT_EQ(row_start(model, 1), "uno   ");
    EXPECT_EQ(model.cell(1, 25).colour, 7);
  }
  {  // a scroll with a row hidden above: the oldest row goes for good
    ScreenModel model = three_rows();
    model.set_height(24, 25);
    model.scroll_up(7);
    EXPECT_EQ(row_start(model, 23), "ultima");
    // The scroll pushed "due" into the hidden place that "uno" held, so growing brings back "due"
    // and moves "ultima" from 23 to 24.
    EXPECT_EQ(model.set_height(25, 24), 25);
    EXPECT_EQ(row_start(model, 1), "due   ");
    EXPECT_EQ(row_start(model, 24), "ultima");
    EXPECT_EQ(model.cell(1, 25).colour, 7);
  }
  {  // a clear leaves nothing hidden
    ScreenModel model = three_rows();
    model.set_height(24, 25);
    model.clear(3);
    // The cursor stays on row 1, which shows that no row came back from above.
    EXPECT_EQ(model.set_height(25, 1), 1);
    EXPECT_EQ(row_start(model, 1), "      ");
    EXPECT_EQ(model.cell(1, 1).colour, 3);
  }
}

TEST(ScreenModel, WritingOverHalfAWideCharacterBlanksItsOtherHalf) {
  ScreenModel model;
  model.write(10, 1, U'\u4e2d', 2, -1);
  EXPECT_EQ(model.cell(10, 1).width, 2);
  EXPECT_EQ(model.cell(11, 1).width, 0);
  model.write_ascii(11, 1, "x", -1);
  EXPECT_EQ(model.cell(10, 1).ch, U' ');
  model.write(20, 1, U'\u4e2d', 2, -1);
  // Covers 19-20, the left half of the character at 20-21. What remains at 21 must become an
  // ordinary blank of width 1, not a right half without its left.
  model.write(19, 1, U'\u6587', 2, -1);
  EXPECT_EQ(model.cell(21, 1).ch, U' ');
  EXPECT_EQ(model.cell(21, 1).width, 1);
}

TEST(ScreenModel, MarksStopWhereATerminalCellStops) {
  ScreenModel model;
  model.write_ascii(1, 1, "e", -1);
  int added = 0;
  while (model.add_mark(1, 1, U'\u0301')) ++added;
  EXPECT_EQ(added, kCellMarks);
  // Taking off the last mark makes room for exactly one more, so the cell ends with four acutes
  // and the new grave.
  EXPECT_TRUE(model.remove_mark(1, 1));
  EXPECT_TRUE(model.add_mark(1, 1, U'\u0300'));
  EXPECT_EQ(model.marks(1, 1), U"\u0301\u0301\u0301\u0301\u0300");
  // A new character in the cell starts without the marks of the old one.
  model.write_ascii(1, 1, "x", -1);
  EXPECT_EQ(model.marks(1, 1), U"");
}

}  // namespace
}  // namespace engine
