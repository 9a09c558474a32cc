/*
 * Keeps the screen's cells in a ring of rows, so that scrolling blanks one row and moves the start
 * `top_` instead of copying them all. A wide character takes two cells, of widths 2 and 0, and a
 * write that cuts into one clears its other half. Columns and rows count from 1, and callers must
 * keep each write inside one row, as the writes do not check it.
 */
#include "platform/screen_model.h"

#include <algorithm>

namespace platform {

// Row 1 lies in slot `top_`: with a height of 25 and `top_` at 3, row 25 is slot (3 + 25 - 1) % 25
// = 2.
size_t ScreenModel::index(int column, int row) const {
  int slot = (top_ + row - 1) % height_;
  return static_cast<size_t>(slot * kModelColumns + column - 1);
}

void ScreenModel::set_height(int rows) {
  rows = std::clamp(rows, 1, kModelRows);
  if (rows == height_) return;
  // Copied out in screen order while the old height and `top_` still apply; a shrink from 25 to 20
  // rows drops rows 21 to 25.
  std::array<Cell, kModelColumns * kModelRows> ordered;
  for (int row = 1; row <= std::min(rows, height_); ++row) {
    for (int column = 1; column <= kModelColumns; ++column) {
      ordered[static_cast<size_t>((row - 1) * kModelColumns + column - 1)] = cell(column, row);
    }
  }
  cells_ = ordered;
  height_ = rows;
  top_ = 0;
}

void ScreenModel::clear() {
  cells_.fill(Cell{});
}

void ScreenModel::break_wide_at(int column, int row) {
  const Cell& there = cell(column, row);
  if (there.width == 2 && column < kModelColumns) at(column + 1, row) = Cell{};
  if (there.width == 0 && column > 1) at(column - 1, row) = Cell{};
}

void ScreenModel::write_ascii(int column, int row, std::string_view run, int colour) {
  if (run.empty()) return;
  // Only the ends can cut a wide character in two; those inside are overwritten whole.
  break_wide_at(column, row);
  break_wide_at(column + static_cast<int>(run.size()) - 1, row);
  Cell* cells = &at(column, row);
  for (size_t i = 0; i < run.size(); ++i) {
    Cell& c = cells[i];
    c.chars[0] = static_cast<unsigned char>(run[i]);
    c.chars[1] = 0;
    c.colour = static_cast<int8_t>(colour);
    c.width = 1;
  }
}

void ScreenModel::write(int column, int row, char32_t code_point, int width, int colour) {
  break_wide_at(column, row);
  if (width == 2) break_wide_at(column + 1, row);
  Cell& c = at(column, row);
  c = Cell{};
  c.chars[0] = code_point;
  c.colour = static_cast<int8_t>(colour);
  c.width = static_cast<uint8_t>(width);
  if (width == 2) {
    Cell& right = at(column + 1, row);
    right = Cell{};
    right.chars[0] = 0;
    right.colour = c.colour;
    right.width = 0;
  }
}

bool ScreenModel::add_mark(int column, int row, char32_t mark) {
  Cell& c = at(column, row);
  for (int i = 1; i < kCellCharacters; ++i) {
    if (c.chars[static_cast<size_t>(i)] == 0) {
      c.chars[static_cast<size_t>(i)] = mark;
      // Keeps the list of marks ended: write_ascii() clears only the first mark's place, so older
      // marks may lie beyond.
      if (i + 1 < kCellCharacters) c.chars[static_cast<size_t>(i + 1)] = 0;
      return true;
    }
  }
  return false;
}

bool ScreenModel::remove_mark(int column, int row) {
  Cell& c = at(column, row);
  for (int i = kCellCharacters - 1; i >= 1; --i) {
    if (c.chars[static_cast<size_t>(i)] != 0 && c.chars[static_cast<size_t>(i - 1)] != 0) {
      c.chars[static_cast<size_t>(i)] = 0;
      return true;
    }
  }
  return false;
}

void ScreenModel::blank(int column, int row, int count) {
  if (count <= 0) return;
  break_wide_at(column, row);
  break_wide_at(column + count - 1, row);
  std::fill_n(&at(column, row), count, Cell{});
}

void ScreenModel::scroll_up() {
  // A copy of a ready blank row: scrolling happens once per line of a long text.
  static const std::array<Cell, kModelColumns> kBlankRow{};
  std::copy(kBlankRow.begin(), kBlankRow.end(), &at(1, 1));
  // The old top row becomes the bottom one, so it had to be blanked before `top_` moves.
  top_ = (top_ + 1) % height_;
}

}  // namespace platform
