/*
 * Feeds terminal bytes to a 12 by 3 screen, draws it with screen_svg and searches the result for
 * exact element strings. The expected strings are built from the same margin and cell constants
 * the tests include, so a new cell size passes but a changed attribute order or spacing fails.
 * Separate tests check the cursor bar and the colour lookup directly.
 */
#include "support/svg_screen.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace testing_support {
namespace {

// The <text> element expected for `text` drawn from (column, row) over `columns` cells.
std::string text_at(int column, int row, int columns, const std::string& fill,
                    const std::string& text) {
  // Cells count from 1, so column 4 starts three cell widths past the margin. The added 14 moves y
  // from the cell's top down to the text's baseline.
  return "<text x=\"" + std::to_string(kSvgMargin + (column - 1) * kSvgCellWidth) + "\" y=\"" +
         std::to_string(kSvgMargin + (row - 1) * kSvgCellHeight + 14) + "\" fill=\"" + fill +
         "\" textLength=\"" + std::to_string(columns * kSvgCellWidth) +
         "\" lengthAdjust=\"spacingAndGlyphs\">" + text + "</text>";
}

std::string rect_at(int column, int row, int columns, const std::string& fill) {
  // No 14 here: a rectangle's y is its top edge, not a baseline.
  return "<rect x=\"" + std::to_string(kSvgMargin + (column - 1) * kSvgCellWidth) + "\" y=\"" +
         std::to_string(kSvgMargin + (row - 1) * kSvgCellHeight) + "\" width=\"" +
         std::to_string(columns * kSvgCellWidth) + "\" height=\"" + std::to_string(kSvgCellHeight) +
         "\" fill=\"" + fill + "\"/>";
}

struct SvgCase {
  const char* what;
  std::string bytes;
  // Each fragment may match anywhere in the SVG; order and repeats are not checked.
  std::vector<std::string> present;
  std::vector<std::string> absent;
};

const std::string kGrey = "#aaaaaa";
const std::string kGreen = "#55ff55";

class SvgScreenTest : public ::testing::TestWithParam<SvgCase> {};

TEST_P(SvgScreenTest, DrawsTheScreen) {
  const SvgCase& c = GetParam();
  VtermScreen screen(12, 3);
  screen.feed(c.bytes);
  std::string svg = screen_svg(screen);
  for (const std::string& part : c.present) EXPECT_NE(svg.find(part), std::string::npos) << part;
  for (const std::string& part : c.absent) EXPECT_EQ(svg.find(part), std::string::npos) << part;
}

// Cursor addresses give the row first, text_at the column first: "3;5H" becomes text_at(5, 3,
// ...). Widths count cells, not bytes: the three bytes of "\xc3\xa8!" fill two cells.
INSTANTIATE_TEST_SUITE_P(
    Cases, SvgScreenTest,
    ::testing::Values(
        SvgCase{"default colour is light grey", "ab", {text_at(1, 1, 2, kGrey, "ab")}, {}},
        SvgCase{"one run per colour",
                "\x1b[92mAB\x1b[39mCD",
                {text_at(1, 1, 2, kGreen, "AB"), text_at(3, 1, 2, kGrey, "CD")},
                {}},
        SvgCase{"leading blanks move the run, inner blanks stay",
                "   a  b",
                {text_at(4, 1, 4, kGrey, "a  b")},
                {}},
        SvgCase{"rows and columns by cursor address",
                "\x1b[3;5H\x1b[97mz",
                {text_at(5, 3, 1, "#ffffff", "z")},
                {}},
        SvgCase{"markup characters escaped",
                "<&>",
                {text_at(1, 1, 3, kGrey, "&lt;&amp;&gt;")},
                {"<&>"}},
        SvgCase{"UTF-8 text kept", "\xc3\xa8!", {text_at(1, 1, 2, kGrey, "\xc3\xa8!")}, {}},
        SvgCase{"reverse video swaps the colours",
                "\x1b[7mR",
                {rect_at(1, 1, 1, kGrey), text_at(1, 1, 1, "#121212", "R")},
                {}},
        SvgCase{"a background colour is a rectangle",
                "\x1b[44mxy\x1b[49m",
                {rect_at(1, 1, 2, "#0000aa"), text_at(1, 1, 2, kGrey, "xy")},
                {}},
        SvgCase{"a blank screen has no text", "", {}, {"<text"}}),
    [](const ::testing::TestParamInfo<SvgCase>& test) {
      // googletest takes only letters, digits and underscores in these names and needs them
      // unique, so two descriptions must differ in more than punctuation.
      std::string name;
      for (char c : std::string(test.param.what)) name += std::isalnum(c) ? c : '_';
      return name;
    });

TEST(SvgScreen, CursorBarUnderItsCell) {
  VtermScreen screen(12, 3);
  screen.feed("\x1b[2;4H");
  // Row 2, column 4: three cells in, with the bar's top 3 units above the row's lower edge. The
  // fragment stops after y, leaving the bar's size and colour unchecked.
  std::string bar = "<rect x=\"" + std::to_string(kSvgMargin + 3 * kSvgCellWidth) + "\" y=\"" +
                    std::to_string(kSvgMargin + 2 * kSvgCellHeight - 3) + "\"";
  EXPECT_NE(screen_svg(screen).find(bar), std::string::npos);
}

// Index -1 asks for the default colour, which differs between foreground and background.
TEST(SvgScreen, PaletteOfSixteenAndDefaults) {
  EXPECT_EQ(svg_foreground(10), kGreen);
  EXPECT_EQ(svg_foreground(4), "#0000aa");
  EXPECT_EQ(svg_foreground(-1), kGrey);
  EXPECT_EQ(svg_background(-1), "#121212");
  EXPECT_EQ(svg_background(15), "#ffffff");
}

}  // namespace
}  // namespace testing_support
