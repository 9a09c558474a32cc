#include "engine/screen_model.h"

#include <algorithm>

namespace engine {

size_t ScreenModel::index(int column, int row) const {
  int slot = top_ + row - 1;
  if (slot >= height_) slot -= height_;
  return static_cast<size_t>(slot * kScreenColumns + column - 1);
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
  std::fill_n(&mark_counts_[i], count, uint8_t{0});
}

std::u32string_view ScreenModel::marks(int column, int row) const {
  size_t i = index(column, row);
  return std::u32string_view(marks_[i].data(), mark_counts_[i]);
}

void ScreenModel::set_height(int rows, int colour) {
  rows = std::clamp(rows, 1, kScreenRows);
  if (rows == height_) return;
  ScreenModel ordered;
  ordered.clear(colour);
  ordered.height_ = rows;
  for (int row = 1; row <= std::min(rows, height_); ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      size_t from = index(column, row), to = ordered.index(column, row);
      ordered.set(to, cell(column, row));
      ordered.marks_[to] = marks_[from];
    }
  }
  *this = ordered;
}

void ScreenModel::clear(int colour) {
  blank_cells(0, kCells, colour);
}

void ScreenModel::break_wide_at(int column, int row) {
  size_t i = index(column, row);
  if (widths_[i] == 2 && column < kScreenColumns) blank_cells(i + 1, 1, colours_[i + 1]);
  if (widths_[i] == 0 && column > 1) blank_cells(i - 1, 1, colours_[i - 1]);
}

void ScreenModel::write_ascii(int column, int row, std::string_view run, int colour) {
  if (run.empty()) return;
  break_wide_at(column, row);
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
  blank_cells(index(1, 1), kScreenColumns, colour);
  top_ = top_ + 1 == height_ ? 0 : top_ + 1;
}

}  // namespace engine
