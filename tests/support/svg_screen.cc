/*
 * Turns the emulator's screen into one SVG string. screen_svg paints the page, then has each row
 * cut into runs of neighbouring cells that share a Style, and a run becomes at most one rectangle
 * and one text element. Everything is appended to the same string, so the order of the calls is
 * the stacking order: page, row by row the cells, then the cursor on top.
 */
#include "support/svg_screen.h"

#include <array>

namespace testing_support {
namespace {

constexpr std::array<const char*, 16> kPalette = {
    "#000000", "#aa0000", "#00aa00", "#aa5500", "#0000aa", "#aa00aa", "#00aaaa", "#aaaaaa",
    "#555555", "#ff5555", "#55ff55", "#ffff55", "#5555ff", "#ff55ff", "#55ffff", "#ffffff"};
constexpr const char* kPage = "#121212";
constexpr int kLightGrey = 7;
constexpr int kBaseline = 14;  // from the top of a cell

// A cell's colours once reverse video is applied, as "#rrggbb".
struct Style {
  std::string foreground;
  std::string background;
  bool bold = false;
  bool operator==(const Style&) const = default;
};

// Swapping after the lookup lets default colours reverse too: -1 on -1 becomes #121212 text on
// #aaaaaa.
Style style_of(const ScreenCell& cell) {
  Style style{svg_foreground(cell.foreground), svg_background(cell.background), cell.bold};
  if (cell.reverse) std::swap(style.foreground, style.background);
  return style;
}

void append_escaped(std::string& out, const std::string& text) {
  for (char c : text) {
    if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (c == '&') {
      out += "&amp;";
    } else {
      out += c;
    }
  }
}

// Columns and rows count from 1, so column 3 starts at 8 + 2 * 9 = 26 pixels.
int x_of(int column) {
  return kSvgMargin + (column - 1) * kSvgCellWidth;
}

int y_of(int row) {
  return kSvgMargin + (row - 1) * kSvgCellHeight;
}

// One run of cells of one style on one row: the characters and the columns they cover.
struct Run {
  int column = 1;
  int width = 0;
  std::string text;
  Style style;
};

void draw_run(std::string& out, const Run& run, int row) {
  // The page is already painted in this colour. Palette black, #000000, differs from it and still
  // gets a rectangle.
  if (run.style.background != kPage) {
    out += "<rect x=\"" + std::to_string(x_of(run.column)) + "\" y=\"" + std::to_string(y_of(row)) +
           "\" width=\"" + std::to_string(run.width * kSvgCellWidth) + "\" height=\"" +
           std::to_string(kSvgCellHeight) + "\" fill=\"" + run.style.background + "\"/>\n";
  }
  // An all-blank run ends here with its background drawn. Otherwise the outer blanks are cut: "
  // ab  " over 6 columns has first 2 and last 3, leaving 6 - 2 - 2 = 2 columns.
  size_t first = run.text.find_first_not_of(' ');
  if (first == std::string::npos) return;
  size_t last = run.text.find_last_not_of(' ');
  // Blanks are one byte each, so the trimmed text starts `first` columns in.
  int columns = run.width - static_cast<int>(first) - static_cast<int>(run.text.size() - 1 - last);
  // textLength holds the text to the cell grid, whichever font the viewer picks.
  out += "<text x=\"" + std::to_string(x_of(run.column + static_cast<int>(first))) + "\" y=\"" +
         std::to_string(y_of(row) + kBaseline) + "\" fill=\"" + run.style.foreground +
         "\" textLength=\"" + std::to_string(columns * kSvgCellWidth) +
         "\" lengthAdjust=\"spacingAndGlyphs\"";
  if (run.style.bold) out += " font-weight=\"bold\"";
  out += ">";
  // Escaping comes after the trimming, whose offsets count the bytes of the unescaped text.
  append_escaped(out, run.text.substr(first, last - first + 1));
  out += "</text>\n";
}

void draw_row(std::string& out, const VtermScreen& screen, int row) {
  Run run;
  for (int column = 1; column <= screen.columns();) {
    ScreenCell cell = screen.cell(column, row);
    Style style = style_of(cell);
    if (run.width > 0 && !(style == run.style)) {
      draw_run(out, run, row);
      run = Run{};
    }
    if (run.width == 0) {
      run.column = column;
      run.style = style;
    }
    // A wide cell steps over the columns it covers, and a width below 1 counts as 1 so that the
    // loop advances. An empty cell becomes one blank per column, which the trimming in draw_run
    // relies on.
    int width = cell.width > 1 ? cell.width : 1;
    run.text += cell.text.empty() ? std::string(static_cast<size_t>(width), ' ') : cell.text;
    run.width += width;
    column += width;
  }
  // No style change follows the last run of a row, so it is drawn here.
  if (run.width > 0) draw_run(out, run, row);
}

}  // namespace

std::string svg_foreground(int index) {
  if (index >= 0 && index < 16) return kPalette[static_cast<size_t>(index)];
  return kPalette[kLightGrey];
}

std::string svg_background(int index) {
  if (index >= 0 && index < 16) return kPalette[static_cast<size_t>(index)];
  return kPage;
}

std::string screen_svg(const VtermScreen& screen) {
  int width = 2 * kSvgMargin + screen.columns() * kSvgCellWidth;
  int height = 2 * kSvgMargin + screen.rows() * kSvgCellHeight;
  std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
                    "\" height=\"" + std::to_string(height) +
                    "\" font-family=\"DejaVu Sans Mono, Consolas, monospace\" font-size=\"15\"" +
                    " xml:space=\"preserve\">\n";
  out += "<rect width=\"100%\" height=\"100%\" fill=\"" + std::string(kPage) + "\"/>\n";
  for (int row = 1; row <= screen.rows(); ++row) draw_row(out, screen, row);
  // The bar is 2 pixels high and starts 15 below the cell's top, just under the baseline at 14.
  out += "<rect x=\"" + std::to_string(x_of(screen.cursor_column())) + "\" y=\"" +
         std::to_string(y_of(screen.cursor_row()) + kSvgCellHeight - 3) + "\" width=\"" +
         std::to_string(kSvgCellWidth) + "\" height=\"2\" fill=\"" + kPalette[kLightGrey] +
         "\"/>\n";
  out += "</svg>\n";
  return out;
}

}  // namespace testing_support
