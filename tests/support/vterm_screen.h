// A terminal emulator screen for tests: bytes in, text, colours and bells out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace testing_support {

// What one cell shows: its text as UTF-8 (empty for a blank), colours as colour() gives them.
struct ScreenCell {
  std::string text;
  int foreground = -1;
  int background = -1;
  bool bold = false;
  bool reverse = false;
  int width = 1;  // 2 for a wide character, whose next cell is its right half
};

class VtermScreen {
 public:
  VtermScreen(int columns, int rows);
  ~VtermScreen();
  VtermScreen(const VtermScreen&) = delete;
  VtermScreen& operator=(const VtermScreen&) = delete;

  void feed(std::string_view bytes);
  // As a window does: what fits stays at the top left.
  void resize(int columns, int rows);
  // The row's text as UTF-8, 1-based, trailing blanks removed.
  std::string row(int row) const;
  // `length` cells from (column, row), blanks kept; a wide character once.
  std::string text(int column, int row, int length) const;
  // The first row holding the text, or 0.
  int find_row(std::string_view text) const;
  // The foreground colour index of a cell, or -1 for the terminal's default.
  int colour(int column, int row) const;
  // The background colour index of a cell, or -1 for the terminal's default.
  int background(int column, int row) const;
  // The first cell of the top left `columns` x `rows` that is not on black, as "column,row";
  // empty when all are.
  std::string first_cell_off_black(int columns, int rows) const;
  // The colours the next text would be written in.
  int pen_colour() const;
  int pen_background() const;
  ScreenCell cell(int column, int row) const;
  int columns() const { return columns_; }
  int rows() const { return rows_; }
  int cursor_column() const;
  int cursor_row() const;
  int bells() const { return static_cast<int>(bell_times_ms_.size()); }
  const std::vector<int64_t>& bell_times_ms() const { return bell_times_ms_; }
  std::string dump() const;

 private:
  static int on_bell(void* self);

  VTerm* vt_;
  VTermScreen* screen_;
  int columns_;
  int rows_;
  std::vector<int64_t> bell_times_ms_;
};

int64_t now_ms();

}  // namespace testing_support
