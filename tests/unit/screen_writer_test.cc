#include "platform/screen_writer.h"

#include <gtest/gtest.h>

#include "support/vterm_screen.h"

namespace platform {
namespace {

// The writer's bytes shown by a real terminal emulator, wider and taller than the screen so
// that nothing is hidden by the terminal's own wrapping.
class ScreenWriterTest : public ::testing::Test {
 protected:
  void show() {
    term.feed(writer.pending());
    writer.pending().clear();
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

TEST_F(ScreenWriterTest, LineFeedTabAndCarriageReturnMoveAsOnAConsole) {
  writer.move_cursor(5, 3);
  writer.put("ab\tc\nxyz\rQ", Pen::standard_output);
  show();
  EXPECT_EQ(term.text(5, 3, 2), "ab");
  EXPECT_EQ(term.text(9, 3, 1), "c");
  EXPECT_EQ(term.row(4), "Qyz");
}

TEST_F(ScreenWriterTest, ConsoleTextTakesTheColourStandardOutputTheDefault) {
  writer.set_text_colour(10);
  writer.move_cursor(1, 1);
  writer.put("G", Pen::console);
  writer.put("d", Pen::standard_output);
  writer.set_text_colour(7);
  writer.put("g", Pen::console);
  show();
  EXPECT_EQ(term.colour(1, 1), 10);
  EXPECT_EQ(term.colour(2, 1), -1);
  EXPECT_EQ(term.colour(3, 1), 7);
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
  writer.erase_previous_cell();
  writer.erase_previous_cell();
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

}  // namespace
}  // namespace platform
