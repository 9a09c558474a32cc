/*
 * Checks an editor that builds a line of bytes from decoded keys and reports what each key did as
 * an EditStep. The type helper decodes raw bytes and feeds the keys one by one; the editor keeps
 * its state between calls, so a test can type a line first and then probe a single key. The later
 * tests start at a chosen screen column, since the cells a Backspace must blank depend on where
 * the echo landed in rows of 80 columns.
 */
#include "engine/line_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace engine {
namespace {

// Returns one step per key, not per byte, so back() is the outcome of the last key; it needs at
// least one byte typed.
std::vector<EditStep> type(LineEditor& editor, const std::string& bytes) {
  std::vector<EditStep> steps;
  std::string_view rest = bytes;
  while (!rest.empty()) {
    // Passing true settles a cut sequence or a lone Esc at once. With false the decoder could ask
    // for more and consume nothing, and this loop would never end.
    DecodedKey key = decode_key(rest, true);
    steps.push_back(editor.feed(key));
    rest.remove_prefix(key.consumed);
  }
  return steps;
}

TEST(LineEditor, TypingBackspaceAndEnter) {
  LineEditor editor;
  // The literal is split because "\x7fc" would be read as one longer hex escape.
  auto steps = type(editor,
                    "abx\x7f"
                    "c\r");
  EXPECT_EQ(editor.line(), "abc");
  EXPECT_EQ(steps,
            (std::vector<EditStep>{EditStep::inserted, EditStep::inserted, EditStep::inserted,
                                   EditStep::erased, EditStep::inserted, EditStep::finished}));
}

TEST(LineEditor, BackspaceRemovesAWholeTypedCharacter) {
  LineEditor editor;
  type(editor, "a\xc3\xa8\x7f");
  EXPECT_EQ(editor.line(), "a");
  // The first Backspace takes the "a", the second finds an empty line and is ignored.
  EXPECT_EQ(type(editor, "\x7f\x7f").back(), EditStep::ignored);
}

TEST(LineEditor, StoresTheTypedBytes) {
  LineEditor editor;
  type(editor, "perch\xc3\xa9 \xe2\x82\xac \xe4\xb8\xad \xe9");
  EXPECT_EQ(editor.line(), "perch\xc3\xa9 \xe2\x82\xac \xe4\xb8\xad \xe9");
  EXPECT_EQ(editor.last_character(), "\xe9");
}

TEST(LineEditor, CtrlDEndsInputOnlyOnAnEmptyLine) {
  LineEditor editor;
  EXPECT_EQ(type(editor, "\x04").back(), EditStep::end_of_input);
  type(editor, "a");
  EXPECT_EQ(type(editor, "\x04").back(), EditStep::refused);
  EXPECT_EQ(editor.line(), "a");
}

TEST(LineEditor, TabIsStoredOtherControlsAndSpecialKeysAreRefused) {
  LineEditor editor;
  // Each arrow or Delete sequence is a single key and so gives a single refused step; the closing
  // Esc is settled because nothing follows it.
  auto steps = type(editor, "a\x1b[A\x1b[3~\x01\x0b\x1f\tb\x1b");
  EXPECT_EQ(editor.line(), "a\tb");
  EXPECT_EQ(steps,
            (std::vector<EditStep>{EditStep::inserted, EditStep::refused, EditStep::refused,
                                   EditStep::refused, EditStep::refused, EditStep::refused,
                                   EditStep::inserted, EditStep::inserted, EditStep::refused}));
}

TEST(LineEditor, CtrlLAsksForARedrawAndLeavesTheLineAlone) {
  LineEditor editor(78);
  auto steps = type(editor, "ab\x0c\x7f\x0c");
  EXPECT_EQ(steps, (std::vector<EditStep>{EditStep::inserted, EditStep::inserted, EditStep::redraw,
                                          EditStep::erased, EditStep::redraw}));
  EXPECT_EQ(editor.line(), "a");
  // Nothing was stored for it: the next Backspace still erases the one cell of "a".
  EXPECT_EQ(type(editor, "\x7f").back(), EditStep::erased);
  EXPECT_EQ(editor.erased_columns(), 1);
  EXPECT_EQ(editor.line(), "");
}

TEST(LineEditor, RefusesLinesPastItsLimit) {
  LineEditor editor;
  // The limit counts bytes: with one byte of room left, a two-byte character is refused whole,
  // while "y" still fits and fills the line.
  type(editor, std::string(LineEditor::kLimit - 1, 'x'));
  EXPECT_EQ(type(editor, "\xc3\xa9").back(), EditStep::refused);  // would be cut in two
  EXPECT_EQ(type(editor, "y").back(), EditStep::inserted);
  EXPECT_EQ(type(editor, "z").back(), EditStep::refused);
  EXPECT_EQ(editor.line().size(), LineEditor::kLimit);
}

struct EraseCase {
  const char* name;
  // Column of the first echoed character, counted from 1; 80 is the last in a row.
  int start_column;
  std::string typed;
  std::string left;  // the line after one Backspace
  int columns;       // the cells that Backspace blanks
};

// Backspace takes one whole character, and as many cells as its echo moved forward.
TEST(LineEditor, BackspaceRemovesOneCharacterAndItsCells) {
  // A wide character at column 80 does not fit, so its echo leaves that cell blank and takes 1-2
  // of the next row: 3 cells. Tab stops lie at 1, 9, 17 and so on, so a tab from 3 covers 6 cells,
  // but one from 77 ends with the row and covers 4. A combining mark adds no cell after "e", yet
  // takes one at the start of a row; the invisible characters at the end of the table take one
  // each.
  const EraseCase cases[] = {
      {"ascii", 1, "ab", "a", 1},
      {"two_bytes", 1, "a\xc3\xa8", "a", 1},
      {"euro", 1, "\xe2\x82\xac", "", 1},
      {"wide", 1, "a\xe4\xb8\xad", "a", 2},
      {"four_bytes_wide", 1, "\xf0\x9f\x98\x80", "", 2},
      {"wide_at_the_row_end_moved_whole", 80, "\xe4\xb8\xad", "", 3},
      {"wide_in_the_last_two_cells", 79, "\xe4\xb8\xad", "", 2},
      {"narrow_at_the_row_end", 80, "xy", "x", 1},
      {"tab_to_its_stop", 3, "\t", "", 6},
      {"tab_after_a_wrap", 80, "x\t", "x", 8},
      {"tab_at_the_row_end", 77, "\t", "", 4},
      {"combining_mark", 5, "e\xcc\x81", "e", 0},
      {"mark_alone_at_a_row_start", 1, "\xcc\x81", "", 1},
      {"mark_after_a_tab", 1, "\t\xcc\x81", "\t", 0},
      {"mark_after_a_wrap", 80, "x\xcc\x81", "x", 1},
      {"broken_byte", 1, "a\xc3", "a", 1},
      {"bidi_control_as_a_mark", 1, "a\xe2\x80\xae", "a", 1},
      {"zero_width_joiner_as_a_mark", 1, "a\xe2\x80\x8d", "a", 1},
      {"byte_order_mark_as_a_mark", 1, "a\xef\xbb\xbf", "a", 1},
      {"language_tag_as_a_mark", 1, "a\xf3\xa0\x80\x81", "a", 1},
      {"wide_filler_as_a_mark", 1, "a\xe3\x85\xa4", "a", 1},
  };
  for (const EraseCase& c : cases) {
    LineEditor editor(c.start_column);
    type(editor, c.typed);
    EXPECT_EQ(type(editor, "\x7f").back(), EditStep::erased) << c.name;
    EXPECT_EQ(editor.line(), c.left) << c.name;
    EXPECT_EQ(editor.erased_columns(), c.columns) << c.name;
  }
}

TEST(LineEditor, BackspaceFollowsTheEchoBackAcrossRows) {
  LineEditor editor(75);
  // Columns 75-79, then a wide character that leaves 80 blank for 1-2 of the next row, then 3-4.
  type(editor, "abcde\xe4\xb8\xad\xe4\xb8\xad");
  // Erasing runs backwards: 2 cells for the last wide character, 3 for the one that skipped column
  // 80, then one for each letter.
  for (int columns : {2, 3, 1, 1, 1, 1, 1}) {
    type(editor, "\x7f");
    EXPECT_EQ(editor.erased_columns(), columns);
  }
  EXPECT_EQ(editor.line(), "");
  EXPECT_EQ(type(editor, "\x7f").back(), EditStep::ignored);
}

}  // namespace
}  // namespace engine
