#include "engine/screen_writer.h"

#include <gtest/gtest.h>

#include <random>

#include "engine/line_editor.h"
#include "support/vterm_screen.h"

namespace engine {
namespace {

// The writer's bytes shown by a real terminal emulator, wider and taller than the screen so
// that nothing is hidden by the terminal's own wrapping.
class ScreenWriterTest : public ::testing::Test {
 protected:
  // As the console does before every wait.
  void show() {
    writer.settle();
    term.feed(writer.take_output());
  }
  ScreenWriter writer;
  testing_support::VtermScreen term{100, 25};
};

TEST_F(ScreenWriterTest, AddressesColumnsAndRowsFromOne) {
  writer.move_cursor(35, 12);
  writer.put("Menu", Pen::console);
  show();
  EXPECT_EQ(term.text(35, 12, 4), "Menu");
  EXPECT_EQ(writer.column(), 39);
  EXPECT_EQ(term.cursor_column(), 39);
}

TEST_F(ScreenWriterTest, IgnoresPositionsOffTheScreen) {
  writer.move_cursor(5, 5);
  for (auto [column, row] : {std::pair{0, 3}, {81, 3}, {3, 0}, {3, 26}, {-1, -1}}) {
    writer.move_cursor(column, row);
  }
  writer.put("x", Pen::console);
  show();
  EXPECT_EQ(term.text(5, 5, 1), "x");
}

TEST_F(ScreenWriterTest, ColumnEightyWrapsToTheNextRow) {
  writer.move_cursor(79, 3);
  writer.put("abc", Pen::console);
  show();
  EXPECT_EQ(term.text(79, 3, 2), "ab");
  EXPECT_EQ(term.text(81, 3, 1), " ");
  EXPECT_EQ(term.text(1, 4, 1), "c");
  EXPECT_EQ(writer.row(), 4);
  EXPECT_EQ(writer.column(), 2);
}

TEST_F(ScreenWriterTest, WritingPastTheLastRowScrolls) {
  writer.move_cursor(1, 1);
  writer.put("top", Pen::console);
  writer.move_cursor(1, 25);
  writer.put("bottom\nnew", Pen::console);
  show();
  EXPECT_EQ(term.row(24), "bottom");
  EXPECT_EQ(term.row(25), "new");
  EXPECT_EQ(term.row(1), "");
  EXPECT_EQ(writer.row(), 25);
}

TEST_F(ScreenWriterTest, ControlBytesShowAsSymbolsAndHighBytesAsWindows1252) {
  writer.move_cursor(1, 2);
  writer.put(std::string("a\x1b[2Jb\x00\x7f\xe8\x80", 10), Pen::standard_output);
  show();
  EXPECT_EQ(term.text(1, 2, 10), "a\xe2\x90\x9b[2Jb\xe2\x90\x80\xe2\x90\xa1\xc3\xa8\xe2\x82\xac");
}

TEST_F(ScreenWriterTest, LineFeedAndTabMoveAsOnAConsoleACarriageReturnOnlyBeforeALineFeed) {
  writer.move_cursor(5, 3);
  writer.put("ab\tc\r\nxyz\rQ", Pen::standard_output);
  show();
  EXPECT_EQ(term.text(5, 3, 2), "ab");
  EXPECT_EQ(term.row(3), "    ab  c");
  EXPECT_EQ(term.row(4), "xyz\xe2\x90\x8dQ");  // a lone one is a symbol, never a move
}

TEST_F(ScreenWriterTest, ConsoleTextTakesTheColourStandardOutputLightGreyBothOnBlack) {
  writer.set_text_colour(10);
  writer.move_cursor(1, 1);
  writer.put("G", Pen::console);
  writer.put("d", Pen::standard_output);
  writer.set_text_colour(7);
  writer.put("g", Pen::console);
  writer.set_text_colour(9);
  writer.put("r", Pen::console);
  show();
  const int expected[] = {10, 7, 7, 9};
  for (int column = 1; column <= 4; ++column) {
    EXPECT_EQ(term.colour(column, 1), expected[column - 1]) << column;
    EXPECT_EQ(term.background(column, 1), 0) << column;
  }
}

// Whatever the program draws, blanks or scrolls in after clearing the screen stands on black,
// so that its colours read as on a console on every theme of the terminal.
TEST_F(ScreenWriterTest, EveryCellWrittenOrClearedStandsOnBlack) {
  writer.set_text_colour(10);
  writer.clear_screen();
  writer.move_cursor(35, 12);
  writer.put("Segli cosa fare", Pen::console);
  writer.put("\n Scrivi il numero : 12\xe4\xb8\xad", Pen::standard_output);
  writer.erase_previous_cells(2);
  writer.draw_status_line("Codifica: 42%");
  writer.move_cursor(75, 25);
  writer.put("fine della riga\n\tdopo", Pen::console);  // wraps and scrolls twice
  show();
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      ASSERT_EQ(term.background(column, row), 0) << column << "," << row << "\n" << term.dump();
    }
  }
  EXPECT_EQ(term.colour(35, 10), 10);
  EXPECT_EQ(term.colour(2, 11), 7);
  EXPECT_EQ(term.colour(1, 23), 7);  // the status line, scrolled up
  EXPECT_EQ(term.text(1, 23, 14), "Codifica: 42% ");
  writer.leave(kScreenRows);
  show();
  EXPECT_EQ(term.pen_colour(), -1);
  EXPECT_EQ(term.pen_background(), -1);
}

// Drawn without clearing first, as the title is: the cells around what is written keep what
// the terminal showed.
TEST_F(ScreenWriterTest, CellsNotWrittenKeepTheTerminalsColours) {
  term.feed("\x1b[44mblu\x1b[0m");
  writer.set_text_colour(10);
  writer.move_cursor(15, 1);
  writer.put("!----!", Pen::console);
  writer.move_cursor(15, 2);
  writer.put("!    !", Pen::console);
  show();
  EXPECT_EQ(term.row(1), "blu           !----!");
  EXPECT_EQ(term.background(1, 1), 4);
  for (int column : {15, 17, 20}) EXPECT_EQ(term.background(column, 2), 0) << column;
  for (int column : {4, 14, 21, 80}) EXPECT_EQ(term.background(column, 1), -1) << column;
}

// The bytes as a terminal that blanks in its default background shows them, on an emulator
// that blanks in the current one: each clear and line feed is made in the default background,
// then the colours sent so far are sent again.
std::string as_without_background_erase(std::string_view bytes) {
  std::string out, colours;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes.substr(i, 4) == "\x1b[2J" || bytes[i] == '\n') {
      size_t length = bytes[i] == '\n' ? 1 : 4;
      out += "\x1b[49m" + std::string(bytes.substr(i, length)) + colours;
      i += length - 1;
      continue;
    }
    if (bytes.substr(i, 2) == "\x1b[") {
      size_t end = bytes.find_first_not_of("0123456789;", i + 2);
      if (end != std::string_view::npos && bytes[end] == 'm') {
        colours += bytes.substr(i, end - i + 1);
      }
    }
    out += bytes[i];
  }
  return out;
}

// A clear, two scrolls and a redraw: on a terminal that blanks in its default background the
// black is written out, and on one that blanks in the current colour the picture is the same.
TEST(BlanksOnBlack, AreWrittenOutWhereTheTerminalWouldBlankInItsOwnBackground) {
  auto draw = [](ScreenWriter& writer) {
    writer.set_text_colour(10);
    writer.clear_screen();
    writer.move_cursor(35, 12);
    writer.put("Segli cosa fare", Pen::console);
    writer.move_cursor(1, 25);
    writer.put("ultima\npenultima\n", Pen::standard_output);
    writer.settle();
  };
  ScreenWriter erasing, blanking(ScreenColours{true, false});
  draw(erasing);
  draw(blanking);
  testing_support::VtermScreen erased(kScreenColumns, kScreenRows);
  testing_support::VtermScreen blanked(kScreenColumns, kScreenRows);
  testing_support::VtermScreen blanked_here(kScreenColumns, kScreenRows);
  std::string erasing_bytes = erasing.take_output();
  std::string blanking_bytes = blanking.take_output();
  erased.feed(as_without_background_erase(erasing_bytes));
  blanked.feed(as_without_background_erase(blanking_bytes));
  blanked_here.feed(blanking_bytes);
  EXPECT_NE(erased.first_cell_off_black(kScreenColumns, kScreenRows), "");  // what is mended
  EXPECT_EQ(blanked.first_cell_off_black(kScreenColumns, kScreenRows), "") << blanked.dump();
  testing_support::VtermScreen direct(kScreenColumns, kScreenRows);
  direct.feed(erasing_bytes);
  EXPECT_EQ(blanked_here.dump(), direct.dump());
  EXPECT_EQ(blanked.cursor_row(), direct.cursor_row());
  EXPECT_EQ(blanked.cursor_column(), direct.cursor_column());

  blanking.redraw();
  testing_support::VtermScreen redrawn(kScreenColumns, kScreenRows);
  redrawn.feed(as_without_background_erase(blanking.take_output()));
  EXPECT_EQ(redrawn.first_cell_off_black(kScreenColumns, kScreenRows), "") << redrawn.dump();
  EXPECT_EQ(redrawn.dump(), direct.dump());

  blanking.draw_notice("Finestra troppo piccola: allargala almeno a 80x24", 40, 10);
  testing_support::VtermScreen small(40, 10);
  small.feed(as_without_background_erase(blanking.take_output()));
  EXPECT_EQ(small.first_cell_off_black(40, 10), "") << small.dump();
  EXPECT_NE(small.find_row("allargala"), 0);
}

// NO_COLOR: the same drawing in the terminal's own colours, and no colour ever sent.
TEST(NoColours, EveryTextIsInTheTerminalsOwnColours) {
  ScreenWriter writer(ScreenColours{false, true});
  testing_support::VtermScreen term(kScreenColumns, kScreenRows);
  writer.set_text_colour(10);
  writer.clear_screen();
  writer.move_cursor(35, 12);
  writer.put("Segli cosa fare", Pen::console);
  writer.put("\n Scrivi il numero : 12\xe4\xb8\xad", Pen::standard_output);
  writer.erase_previous_cells(2);
  writer.draw_status_line("Codifica: 42%");
  writer.set_text_colour(7);
  writer.move_cursor(75, 25);
  writer.put("fine della riga\ndopo", Pen::console);
  writer.redraw();
  writer.leave(kScreenRows);
  writer.settle();
  std::string sent = writer.take_output();
  term.feed(sent);
  EXPECT_EQ(term.row(9), std::string(34, ' ') + "Segli cosa fare")
      << term.dump();  // leave() scrolled
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      ASSERT_EQ(term.colour(column, row), -1) << column << "," << row;
      ASSERT_EQ(term.background(column, row), -1) << column << "," << row;
    }
  }
  writer.draw_notice("Finestra troppo piccola: allargala almeno a 80x24", 40, 10);
  sent += writer.take_output();
  // Only the reset that gives the terminal its own colours back.
  for (size_t at = sent.find("\x1b["); at != std::string::npos; at = sent.find("\x1b[", at + 1)) {
    size_t end = sent.find_first_not_of("0123456789;", at + 2);
    ASSERT_NE(end, std::string::npos);
    if (sent[end] == 'm') {
      EXPECT_EQ(sent.substr(at, end - at + 1), "\x1b[0m") << at;
    }
  }
}

TEST_F(ScreenWriterTest, ClearingEmptiesTheScreenAndHomesTheCursor) {
  writer.move_cursor(10, 10);
  writer.put("text", Pen::console);
  writer.clear_screen();
  show();
  EXPECT_EQ(term.row(10), "");
  EXPECT_EQ(term.cursor_row(), 1);
  EXPECT_EQ(term.cursor_column(), 1);
}

TEST_F(ScreenWriterTest, BackspaceErasesAcrossTheRowStart) {
  writer.move_cursor(80, 5);
  writer.put("xy", Pen::standard_output);
  writer.erase_previous_cells(1);
  writer.erase_previous_cells(1);
  show();
  EXPECT_EQ(term.row(5), "");
  EXPECT_EQ(term.row(6), "");
  EXPECT_EQ(writer.column(), 80);
  EXPECT_EQ(writer.row(), 5);
}

TEST_F(ScreenWriterTest, TheStatusLineLeavesTheCursorWhereItWas) {
  writer.move_cursor(7, 9);
  writer.draw_status_line("busy");
  writer.put("!", Pen::console);
  show();
  EXPECT_EQ(term.row(25), "busy");
  EXPECT_EQ(term.text(7, 9, 1), "!");
  writer.draw_status_line("");
  show();
  EXPECT_EQ(term.row(25), "");
}

TEST_F(ScreenWriterTest, ValidUtf8ShowsAsItsCharacterOtherHighBytesAsWindows1252) {
  writer.move_cursor(1, 2);
  writer.put("perch\xc3\xa9 perch\xe9 \xe2\x82\xac\x80 \xc2\x9b\x81\xe2\x80\xae!",
             Pen::standard_output);
  show();
  EXPECT_EQ(term.row(2),
            "perch\xc3\xa9 perch\xc3\xa9 \xe2\x82\xac\xe2\x82\xac "
            "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd!");
  EXPECT_EQ(writer.column(), 22);
  EXPECT_EQ(term.cursor_column(), 22);
}

// Joiners, variation selectors and tags show as marks of their own, so no terminal joins the
// characters around them into a picture of a width the writer cannot know.
TEST_F(ScreenWriterTest, EmojiSequencesShowTheirPartsSideBySide) {
  const std::string family = "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9";
  const std::string heart = "\xe2\x9d\xa4\xef\xb8\x8f";
  const std::string keycap = "1\xef\xb8\x8f\xe2\x83\xa3";
  const std::string flag = "\xf0\x9f\x8f\xb4\xf3\xa0\x81\xa7\xf3\xa0\x81\xbf";
  writer.move_cursor(1, 2);
  writer.put(family + heart + keycap + flag + "!", Pen::standard_output);
  show();
  const std::string mark = "\xef\xbf\xbd";
  EXPECT_EQ(term.text(1, 2, 2), "\xf0\x9f\x91\xa8");
  EXPECT_EQ(term.text(3, 2, 1), mark);
  EXPECT_EQ(term.text(4, 2, 2), "\xf0\x9f\x91\xa9");
  EXPECT_EQ(term.text(6, 2, 2), "\xe2\x9d\xa4" + mark);
  EXPECT_EQ(term.text(8, 2, 2), "1" + mark + "\xe2\x83\xa3");  // the keycap sits on the mark
  EXPECT_EQ(term.text(10, 2, 2), "\xf0\x9f\x8f\xb4");
  EXPECT_EQ(term.text(12, 2, 3), mark + mark + "!");
  EXPECT_EQ(writer.column(), 15);
  EXPECT_EQ(term.cursor_column(), 15);
}

TEST_F(ScreenWriterTest, AWideCharacterTakesTwoColumnsAndWrapsWhole) {
  writer.move_cursor(77, 3);
  writer.put("\xe4\xb8\xad\xe6\x96\x87x", Pen::standard_output);  // 77-78, then at 79-80
  writer.move_cursor(79, 5);
  writer.put("a\xe4\xb8\xad", Pen::standard_output);  // 'a' at 79, no room at 80
  show();
  EXPECT_EQ(term.text(77, 3, 4), "\xe4\xb8\xad\xe6\x96\x87");
  EXPECT_EQ(term.row(4), "x");
  EXPECT_EQ(term.text(79, 5, 2), "a ");
  EXPECT_EQ(term.text(1, 6, 1), "\xe4\xb8\xad");
  EXPECT_EQ(writer.column(), 3);
  EXPECT_EQ(writer.row(), 6);
  EXPECT_EQ(term.cursor_column(), 3);
}

TEST_F(ScreenWriterTest, ACharacterCutBetweenTwoWritesIsShownWhole) {
  std::string text = "a\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80\r\nb\r";
  for (size_t cut = 1; cut < text.size(); ++cut) {
    ScreenWriter split;
    split.put(text.substr(0, cut), Pen::standard_output);
    split.put(text.substr(cut), Pen::standard_output);
    split.settle();
    testing_support::VtermScreen screen(100, 25);
    screen.feed(split.take_output());
    EXPECT_EQ(screen.row(1), "a\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80") << cut;
    EXPECT_EQ(screen.row(2), "b\xe2\x90\x8d") << cut;
  }
}

TEST_F(ScreenWriterTest, ACutCharacterIsSettledBeforeAnythingElseIsDrawn) {
  writer.put("x\xe2\x82", Pen::standard_output);
  writer.move_cursor(1, 3);
  writer.put("\xac", Pen::standard_output);
  show();
  EXPECT_EQ(term.row(1), "x\xc3\xa2\xe2\x80\x9a");  // as Windows-1252
  EXPECT_EQ(term.row(3), "\xc2\xac");
}

TEST_F(ScreenWriterTest, CombiningMarksSitOnTheCharacterBefore) {
  writer.move_cursor(1, 2);
  writer.put("e\xcc\x81\xe4\xb8\xad\xcc\x80\t\xcc\x81", Pen::standard_output);
  writer.move_cursor(80, 3);
  writer.put("x\xcc\x81", Pen::standard_output);
  show();
  EXPECT_EQ(term.text(1, 2, 1), "e\xcc\x81");
  EXPECT_EQ(term.text(2, 2, 2), "\xe4\xb8\xad\xcc\x80");
  EXPECT_EQ(term.text(8, 2, 1), " \xcc\x81");  // the cell before the tab stop
  EXPECT_EQ(term.text(80, 3, 1), "x");
  EXPECT_EQ(term.text(1, 4, 1), "\xe2\x97\x8c\xcc\x81");  // a row's start: a dotted circle
  EXPECT_EQ(writer.column(), 2);
}

TEST_F(ScreenWriterTest, BackspaceErasesAWideCharacterAndTheCellLeftAtTheWrap) {
  writer.move_cursor(78, 5);
  writer.put("ab\xe4\xb8\xad", Pen::standard_output);
  writer.erase_previous_cells(3);
  show();
  EXPECT_EQ(term.text(78, 5, 3), "ab ");
  EXPECT_EQ(term.row(6), "");
  EXPECT_EQ(writer.column(), 80);
  EXPECT_EQ(writer.row(), 5);
}

TEST_F(ScreenWriterTest, OnAShorterTerminalTheLastRowScrolls) {
  testing_support::VtermScreen short_term(80, 24);
  writer.set_height(24);
  writer.move_cursor(1, 25);  // the terminal has no row 25: its last row
  writer.put("riga\nnuova", Pen::console);
  writer.move_cursor(78, 24);
  writer.put("abcd", Pen::console);
  writer.erase_previous_cells(3);
  writer.settle();
  short_term.feed(writer.take_output());
  EXPECT_EQ(short_term.row(22), "riga");
  EXPECT_EQ(short_term.text(1, 23, 5), "nuova");
  EXPECT_EQ(short_term.text(78, 23, 3), "a  ");
  EXPECT_EQ(short_term.row(24), "");
  EXPECT_EQ(writer.row(), short_term.cursor_row());
  EXPECT_EQ(writer.column(), short_term.cursor_column());
}

// Typed keys echoed as the console echoes them, Backspace included, leave the same screen as
// the final line written at once: each Backspace took back exactly what its character drew.
TEST(TypedLineEcho, BackspaceLeavesTheScreenAsIfTheCharacterWasNeverTyped) {
  const std::string keys[] = {"a",    "\xc3\xa9", "\xe4\xb8\xad", "\xcc\x81", "\t",  " ",
                              "\x7f", "\x7f",     "\xe2\x80\xae", "\xe9",     "\x7f"};
  for (unsigned seed = 1; seed <= 300; ++seed) {
    std::mt19937 random(seed);
    int start = static_cast<int>(random() % kScreenColumns) + 1;
    ScreenWriter typed;
    typed.move_cursor(start, 5);
    LineEditor editor(start);
    for (int n = 0; n < 70; ++n) {
      std::string key = keys[random() % std::size(keys)];
      EditStep step = editor.feed(decode_key(key, true));
      if (step == EditStep::inserted) typed.put(editor.last_character(), Pen::standard_output);
      if (step == EditStep::erased) typed.erase_previous_cells(editor.erased_columns());
      typed.settle();
    }
    ScreenWriter direct;
    direct.move_cursor(start, 5);
    direct.put(editor.line(), Pen::standard_output);
    direct.settle();
    testing_support::VtermScreen typed_screen(kScreenColumns, kScreenRows);
    testing_support::VtermScreen direct_screen(kScreenColumns, kScreenRows);
    typed_screen.feed(typed.take_output());
    direct_screen.feed(direct.take_output());
    ASSERT_EQ(typed_screen.dump(), direct_screen.dump()) << "seed " << seed;
    ASSERT_EQ(typed.column(), direct.column()) << "seed " << seed;
    ASSERT_EQ(typed.row(), direct.row()) << "seed " << seed;
    ASSERT_EQ(typed_screen.cursor_column(), direct_screen.cursor_column()) << "seed " << seed;
  }
}

}  // namespace
}  // namespace engine
