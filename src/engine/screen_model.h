// The picture the console believes is on the terminal: 80 columns by up to 25 rows, each
// cell's character with the marks over it, how wide it is and its colour. Rows scroll in a
// ring, so a scroll costs one row. All 25 rows are kept while the window shows fewer, so the
// rows a shorter window hid come back when it grows again. Pure.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "engine/screen_geometry.h"

namespace engine {

// A character and up to five marks over it: what a terminal keeps in one cell.
constexpr int kCellMarks = 5;

struct Cell {
  char32_t ch = U' ';  // 0 in the right half of a wide character
  int8_t colour = -1;  // -1: the terminal's own colours; 0 to 15: that colour on black
  uint8_t width = 1;   // 2: the left half of a wide character; 0: its right half
  uint8_t marks = 0;   // how many marks sit over the character
};

class ScreenModel {
 public:
  ScreenModel() { clear(-1); }

  int height() const { return height_; }
  // The window shows this many rows, keeping the row `kept_row` in sight, as terminals do:
  // fewer rows hide those at the bottom, or as many at the top as that row needs; more rows
  // show again what was hidden below, then above. Returns where `kept_row` is now.
  int set_height(int rows, int kept_row);
  // Every cell blank in `colour`, the hidden rows too.
  void clear(int colour);
  // Printable ASCII from (column, row), all on that row.
  void write_ascii(int column, int row, std::string_view run, int colour);
  // A character of width 1 or 2 at (column, row); a wide one must fit on the row.
  void write(int column, int row, char32_t code_point, int width, int colour);
  // Adds a mark over the character at (column, row); false when the cell has no room for it.
  bool add_mark(int column, int row, char32_t mark);
  // Takes the last mark off the character at (column, row); false when it has none.
  bool remove_mark(int column, int row);
  void blank(int column, int row, int count, int colour);
  // The top row goes (hidden above, while the window is short), a blank row in `colour` comes
  // at the bottom.
  void scroll_up(int colour);
  Cell cell(int column, int row) const;
  // The marks over the character at (column, row), in the order they came.
  std::u32string_view marks(int column, int row) const;

 private:
  size_t index(int column, int row) const;
  // The cell of a kept row, counted from 0 for the first one kept above the window.
  size_t kept_index(int column, int kept) const;
  void set(size_t i, const Cell& cell);
  void blank_cells(size_t i, size_t count, int colour);
  // Writing over half of a wide character blanks its other half, as terminals do.
  void break_wide_at(int column, int row);

  // Each part of the cells in an array of its own, so that a long text flowing through the
  // picture costs a few plain loops per row.
  static constexpr size_t kCells = kScreenColumns * kScreenRows;
  std::array<char32_t, kCells> chars_;
  std::array<int8_t, kCells> colours_;
  std::array<uint8_t, kCells> widths_;
  std::array<uint8_t, kCells> mark_counts_;
  std::array<std::array<char32_t, kCellMarks>, kCells> marks_{};
  int height_ = kScreenRows;
  int hidden_above_ = 0;  // kept rows above the window's first row
  int top_ = 0;           // the ring's slot of the first kept row
};

}  // namespace engine
