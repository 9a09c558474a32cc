/*
 * Runs bytes through libvterm and answers questions about the screen they leave behind. The
 * constructor builds the emulator and its screen layer, feed() parses bytes into cells, pen and
 * cursor, and the queries read that state as it stands after the last feed(). Bells arrive during
 * feed() through on_bell, which stores their times. Positions are 1-based here and 0-based in
 * libvterm, so each query converts. resize() must keep columns_ and rows_ in step with the
 * emulator, since they bound text(), find_row() and dump().
 */
#include "support/vterm_screen.h"

#include <time.h>
#include <vterm.h>

#include "engine/cp1252.h"

namespace testing_support {
namespace {

// A direct RGB colour has no index and gives -2. Callers rule out the terminal's default first,
// because a default colour also carries an index or RGB value.
int colour_index(const VTermColor& colour) {
  if (VTERM_COLOR_IS_INDEXED(&colour)) return colour.indexed.idx;
  return -2;
}

}  // namespace

int64_t now_ms() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // For example 2 s and 345678901 ns give 2345.
  return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

VtermScreen::VtermScreen(int columns, int rows) : columns_(columns), rows_(rows) {
  vt_ = vterm_new(rows, columns);
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  // libvterm keeps the pointer to this table and does not copy it, so the table is static; `this`
  // is handed to on_bell in the same way, so the object must stay at one address.
  static const VTermScreenCallbacks callbacks = [] {
    VTermScreenCallbacks c = {};
    c.bell = &VtermScreen::on_bell;
    return c;
  }();
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  // libvterm needs a reset before the screen is used; 1 asks for a hard one.
  vterm_screen_reset(screen_, 1);
}

VtermScreen::~VtermScreen() {
  // This frees the screen layer too, so screen_ is not freed on its own.
  vterm_free(vt_);
}

int VtermScreen::on_bell(void* self) {
  static_cast<VtermScreen*>(self)->bell_times_ms_.push_back(now_ms());
  return 1;
}

void VtermScreen::resize(int columns, int rows) {
  vterm_set_size(vt_, rows, columns);
  columns_ = columns;
  rows_ = rows;
}

void VtermScreen::feed(std::string_view bytes) {
  vterm_input_write(vt_, bytes.data(), bytes.size());
}

std::string VtermScreen::text(int column, int row, int length) const {
  std::string out;
  // Stops at the right edge: on 80 columns, text(79, 1, 5) reads cells 79 and 80 only.
  for (int c = column; c < column + length && c <= columns_; ++c) {
    VTermScreenCell cell;
    vterm_screen_get_cell(screen_, VTermPos{row - 1, c - 1}, &cell);
    // A cell with nothing in it becomes a space, so that later text keeps its place.
    if (cell.chars[0] == 0) {
      out += ' ';
      continue;
    }
    if (cell.chars[0] == static_cast<uint32_t>(-1)) continue;  // the right half of a wide one
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i) {
      engine::append_utf8(out, cell.chars[i]);
    }
  }
  return out;
}

std::string VtermScreen::row(int row) const {
  std::string line = text(1, row, columns_);
  // For a row of blanks, npos + 1 wraps to 0 and the whole line is erased.
  line.erase(line.find_last_not_of(' ') + 1);
  return line;
}

int VtermScreen::find_row(std::string_view text) const {
  for (int r = 1; r <= rows_; ++r) {
    if (row(r).find(text) != std::string::npos) return r;
  }
  return 0;
}

int VtermScreen::colour(int column, int row) const {
  VTermScreenCell cell;
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
  if (VTERM_COLOR_IS_DEFAULT_FG(&cell.fg)) return -1;
  if (VTERM_COLOR_IS_INDEXED(&cell.fg)) return cell.fg.indexed.idx;
  return -2;
}

int VtermScreen::background(int column, int row) const {
  VTermScreenCell cell;
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
  if (VTERM_COLOR_IS_DEFAULT_BG(&cell.bg)) return -1;
  return colour_index(cell.bg);
}

std::string VtermScreen::first_cell_off_black(int columns, int rows) const {
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= columns; ++column) {
      // Black means index 0 exactly: the default background (-1) and an RGB one (-2) both count as
      // off black.
      if (background(column, row) != 0) return std::to_string(column) + "," + std::to_string(row);
    }
  }
  return "";
}

ScreenCell VtermScreen::cell(int column, int row) const {
  VTermScreenCell raw;
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &raw);
  ScreenCell cell;
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && raw.chars[i]; ++i) {
    engine::append_utf8(cell.text, raw.chars[i]);
  }
  if (!VTERM_COLOR_IS_DEFAULT_FG(&raw.fg)) cell.foreground = colour_index(raw.fg);
  if (!VTERM_COLOR_IS_DEFAULT_BG(&raw.bg)) cell.background = colour_index(raw.bg);
  cell.bold = raw.attrs.bold;
  cell.reverse = raw.attrs.reverse;
  cell.width = raw.width;
  return cell;
}

int VtermScreen::pen_colour() const {
  VTermValue value;
  // Read from the state layer, since the pen belongs to text not yet written to a cell.
  vterm_state_get_penattr(vterm_obtain_state(vt_), VTERM_ATTR_FOREGROUND, &value);
  if (VTERM_COLOR_IS_DEFAULT_FG(&value.color)) return -1;
  if (VTERM_COLOR_IS_INDEXED(&value.color)) return value.color.indexed.idx;
  return -2;
}

int VtermScreen::pen_background() const {
  VTermValue value;
  vterm_state_get_penattr(vterm_obtain_state(vt_), VTERM_ATTR_BACKGROUND, &value);
  if (VTERM_COLOR_IS_DEFAULT_BG(&value.color)) return -1;
  return colour_index(value.color);
}

int VtermScreen::cursor_column() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.col + 1;
}

int VtermScreen::cursor_row() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.row + 1;
}

std::string VtermScreen::dump() const {
  std::string out;
  for (int r = 1; r <= rows_; ++r) out += std::to_string(r) + "|" + row(r) + "\n";
  return out;
}

}  // namespace testing_support
