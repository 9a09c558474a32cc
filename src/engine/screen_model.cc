/*
 * Keeps the picture in parallel arrays, one entry per cell, and translates window positions into
 * them. A window row is offset by hidden_above_ to a kept row, then by top_ around the ring of 25
 * slots, so scrolling and resizing change these offsets instead of moving cells. Character writes
 * first split a wide character they would cut, then overwrite, so no half is left alone. Positions
 * are not checked here, so callers must stay inside the row and the window.
 */
#include "engine/screen_model.h"

#include <algorithm>

namespace engine {

size_t ScreenModel::kept_index(int column, int kept) const {
  // One subtraction is enough, as both terms are below 25 for a kept row: top_ 20 and row 7 give
  // 27, so slot 2.
  int slot = top_ + kept;
  if (slot >= kScreenRows) slot -= kScreenRows;
  return static_cast<size_t>(slot * kScreenColumns + column - 1);
}

size_t ScreenModel::index(int column, int row) const {
  return kept_index(column, hidden_above_ + row - 1);
}

Cell ScreenModel::cell(int column, int row) const {
  size_t i = index(column, row);
  return {chars_[i], colours_[i], widths_[i], mark_counts_[i]};
}

void ScreenModel::set(size_t i, const Cell& cell) {
  chars_[i] = cell.ch;
  colours_[i] = cell.colour;
  widths_[i] = cell.width;
  mark_counts_[i] = cell.marks;
}

void ScreenModel::blank_cells(size_t i, size_t count, int colour) {
  std::fill_n(&chars_[i], count, U' ');
  std::fill_n(&colours_[i], count, static_cast<int8_t>(colour));
  std::fill_n(&widths_[i], count, uint8_t{1});
  // Old marks stay in marks_; a count of zero hides them until add_mark() overwrites them.
  std::fill_n(&mark_counts_[i], count, uint8_t{0});
}

std::u32string_view ScreenModel::marks(int column, int row) const {
  size_t i = index(column, row);
  return std::u32string_view(marks_[i].data(), mark_counts_[i]);
}

int ScreenModel::set_height(int rows, int kept_row) {
  rows = std::clamp(rows, 1, kScreenRows);
  int above = hidden_above_;
  if (rows < height_) {
    // Shrinking from 25 rows to 10 with kept_row at 15 hides 5 above, and 10 is returned.
    above += std::max(0, kept_row - rows);
  } else {
    // Growing back to 25 leaves no room above, so those 5 return and row 10 becomes 15 again.
    above = std::min(above, kScreenRows - rows);
  }
  kept_row += hidden_above_ - above;
  hidden_above_ = above;
  height_ = rows;
  return kept_row;
}

void ScreenModel::clear(int colour) {
  blank_cells(0, kCells, colour);
  hidden_above_ = 0;
}

void ScreenModel::break_wide_at(int column, int row) {
  size_t i = index(column, row);
  // The column checks stop i + 1 and i - 1 from reaching into a neighbouring row.
  if (widths_[i] == 2 && column < kScreenColumns) blank_cells(i + 1, 1, colours_[i + 1]);
  if (widths_[i] == 0 && column > 1) blank_cells(i - 1, 1, colours_[i - 1]);
}

void ScreenModel::write_ascii(int column, int row, std::string_view run, int colour) {
  if (run.empty()) return;
  break_wide_at(column, row);
  // Only the run's ends can cut a wide character; one wholly inside is overwritten.
  break_wide_at(column + static_cast<int>(run.size()) - 1, row);
  size_t i = index(column, row);
  std::copy(reinterpret_cast<const unsigned char*>(run.data()),
            reinterpret_cast<const unsigned char*>(run.data()) + run.size(), &chars_[i]);
  std::fill_n(&colours_[i], run.size(), static_cast<int8_t>(colour));
  std::fill_n(&widths_[i], run.size(), uint8_t{1});
  std::fill_n(&mark_counts_[i], run.size(), uint8_t{0});
}

void ScreenModel::write(int column, int row, char32_t code_point, int width, int colour) {
  break_wide_at(column, row);
  if (width == 2) break_wide_at(column + 1, row);
  auto pen = static_cast<int8_t>(colour);
  set(index(column, row), Cell{code_point, pen, static_cast<uint8_t>(width), 0});
  if (width == 2) set(index(column + 1, row), Cell{0, pen, 0, 0});
}

bool ScreenModel::add_mark(int column, int row, char32_t mark) {
  size_t i = index(column, row);
  if (mark_counts_[i] >= kCellMarks) return false;
  marks_[i][mark_counts_[i]++] = mark;
  return true;
}

bool ScreenModel::remove_mark(int column, int row) {
  size_t i = index(column, row);
  if (mark_counts_[i] == 0) return false;
  --mark_counts_[i];
  return true;
}

void ScreenModel::blank(int column, int row, int count, int colour) {
  if (count <= 0) return;
  break_wide_at(column, row);
  break_wide_at(column + count - 1, row);
  blank_cells(index(column, row), static_cast<size_t>(count), colour);
}

void ScreenModel::scroll_up(int colour) {
  if (hidden_above_ + height_ < kScreenRows) {
    // A row hidden below comes into the window, as the new blank one.
    ++hidden_above_;
    blank_cells(index(1, height_), kScreenColumns, colour);
    return;
  }
  // The first kept row goes and its slot comes back at the bottom.
  blank_cells(kept_index(1, 0), kScreenColumns, colour);
  // Advanced only after the blanking, which finds the outgoing row through the old top_.
  top_ = top_ + 1 == kScreenRows ? 0 : top_ + 1;
}

}  // namespace engine
