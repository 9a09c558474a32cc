#include "engine/screen_writer.h"

#include <algorithm>
#include <vector>

#include "engine/cp1252.h"
#include "engine/escapes.h"

namespace engine {
namespace {

constexpr int kDefaultColour = -1;
constexpr int kUnknownColour = -2;
// The console's colour at start-up, which standard output keeps.
constexpr int kStandardOutputColour = 7;
constexpr char32_t kDottedCircle = 0x25CC;
// Long enough to finish any cut UTF-8 sequence.
constexpr size_t kLongestSequence = 4;

// Printable ASCII bytes at the start, at most `limit`.
size_t ascii_run(std::string_view bytes, size_t limit) {
  size_t n = std::min(bytes.size(), limit);
  for (size_t i = 0; i < n; ++i) {
    uint8_t b = static_cast<uint8_t>(bytes[i]);
    if (b < 0x20 || b >= 0x7F) return i;
  }
  return n;
}

bool is_blank(const Cell& cell) {
  return cell.width == 1 && cell.ch == U' ' && cell.marks == 0;
}

}  // namespace

int ScreenWriter::colour_of(Pen pen) const {
  if (!colours_.shown) return kDefaultColour;
  return pen == Pen::console ? colour_ : kStandardOutputColour;
}

int ScreenWriter::blank_colour() const {
  return emitted_colour_ < 0 ? kDefaultColour : emitted_colour_;
}

void ScreenWriter::emit_colour(int wanted) {
  if (wanted == emitted_colour_) return;
  if (wanted == kDefaultColour) {
    // Without colours only a reset, once, so nothing a shell left set stays.
    out_ += colours_.shown ? kDefaultColours : kResetAttributes;
  } else {
    int sgr = wanted < 8 ? 30 + wanted : 90 + (wanted - 8);
    // Every colour stands on black: the background is sent when it may not be black yet.
    out_ += foreground_colour(sgr, emitted_colour_ < 0);
  }
  emitted_colour_ = wanted;
}

void ScreenWriter::emit_position(int column, int row) {
  out_ += cursor_to(column, row);
}

void ScreenWriter::emit_position() {
  emit_position(column_, row_);
}

// On black, where the terminal's erase would give its default background instead.
bool ScreenWriter::blanks_written_out() const {
  return !colours_.erase_in_background && emitted_colour_ >= 0;
}

// After clearing the terminal: its top left blanked in the current colour, the cursor at home.
void ScreenWriter::blank_area(int columns, int rows) {
  if (!blanks_written_out()) return;
  for (int row = 1; row <= rows; ++row) {
    emit_position(1, row);
    out_.append(static_cast<size_t>(columns), ' ');
  }
  emit_position(1, 1);
}

void ScreenWriter::set_height(int rows) {
  row_ = picture_.set_height(rows, row_);
}

void ScreenWriter::clear_screen() {
  settle();
  cleared_colour_ = colour_of(Pen::console);
  emit_colour(cleared_colour_);
  out_ += kHomeAndClear;
  blank_area(kScreenColumns, picture_.height());
  picture_.clear(cleared_colour_);
  column_ = 1;
  row_ = 1;
  last_width_ = 0;
}

void ScreenWriter::move_cursor(int column, int row) {
  if (column < 1 || column > kScreenColumns || row < 1 || row > kScreenRows) return;
  settle();
  column_ = column;
  row_ = std::min(row, picture_.height());
  last_width_ = 0;
  emit_position();
}

void ScreenWriter::new_line() {
  // At the bottom row the line feed scrolls the screen (or its scroll region) by one.
  out_ += "\r\n";
  column_ = 1;
  if (row_ < picture_.height()) {
    ++row_;
  } else {
    picture_.scroll_up(blank_colour());
    if (blanks_written_out()) {
      out_.append(static_cast<size_t>(kScreenColumns), ' ');
      out_ += '\r';
    }
  }
  last_width_ = 0;
}

// Before drawing over `count` cells from (column, row): a wide character cut in half is
// blanked whole, on the terminal too, as not every terminal does that itself.
void ScreenWriter::blank_cut_wide(int column, int row, int count) {
  if (count <= 0) return;
  int last = column + count - 1;
  bool left = column > 1 && picture_.cell(column, row).width == 0;
  bool right = last < kScreenColumns && picture_.cell(last, row).width == 2;
  if (!left && !right) return;
  if (left) {
    emit_position(column - 1, row);
    out_ += ' ';
    picture_.blank(column - 1, row, 1, blank_colour());
  }
  if (right) {
    emit_position(last + 1, row);
    out_ += ' ';
    picture_.blank(last + 1, row, 1, blank_colour());
  }
  emit_position(column, row);
}

void ScreenWriter::place_ascii(std::string_view run) {
  blank_cut_wide(column_, row_, static_cast<int>(run.size()));
  out_ += run;
  picture_.write_ascii(column_, row_, run, emitted_colour_);
  column_ += static_cast<int>(run.size());
  last_width_ = 1;
  if (column_ > kScreenColumns) new_line();
}

// A mark goes over the character before the cursor on its row.
void ScreenWriter::place_mark(char32_t mark) {
  int column = column_ - 1;
  if (picture_.cell(column, row_).width == 0) --column;
  // A terminal keeps only so many marks in a cell; the picture drops the same ones.
  if (!picture_.add_mark(column, row_, mark)) return;
  int pen = emitted_colour_;
  if (last_width_ == column_ - column) {
    // Some terminals give the whole cell the colour of its mark: the mark takes the cell's.
    emit_colour(picture_.cell(column, row_).colour);
    append_utf8(out_, mark);
  } else {
    // The cursor moved since that character was drawn: drawn again with the mark, it ends
    // where the cursor is.
    emit_position(column, row_);
    draw_cell(column, row_);
    last_width_ = column_ - column;
  }
  emit_colour(pen);
}

void ScreenWriter::place(char32_t code_point, int width) {
  if (width == 0 && column_ > 1) return place_mark(code_point);
  // A mark at a row's start gets a dotted circle of its own to sit on.
  char32_t shown = width == 0 ? kDottedCircle : code_point;
  int cells = std::max(width, 1);
  if (column_ + cells - 1 > kScreenColumns) place(' ', 1);  // a wide one moves whole
  blank_cut_wide(column_, row_, cells);
  append_utf8(out_, shown);
  picture_.write(column_, row_, shown, cells, emitted_colour_);
  column_ += cells;
  last_width_ = cells;
  if (width == 0) place_mark(code_point);
  if (column_ > kScreenColumns) new_line();
}

void ScreenWriter::tab() {
  int next = next_tab_stop(column_);
  if (next > kScreenColumns) {
    new_line();
  } else {
    column_ = next;
    last_width_ = 0;
    emit_position();
  }
}

void ScreenWriter::show(const Glyph& glyph) {
  switch (glyph.kind) {
    case GlyphKind::shown:
      place(glyph.code_point, glyph.width);
      break;
    case GlyphKind::line_feed:
      new_line();
      break;
    case GlyphKind::tab:
      tab();
      break;
    default:
      break;
  }
}

void ScreenWriter::put(std::string_view bytes, Pen pen) {
  int wanted = colour_of(pen);
  if (!carry_.empty() && wanted != carry_colour_) settle();
  emit_colour(wanted);
  if (!carry_.empty()) bytes = finish_carry(bytes);
  while (!bytes.empty()) {
    size_t run = ascii_run(bytes, static_cast<size_t>(kScreenColumns + 1 - column_));
    if (run > 0) {
      place_ascii(bytes.substr(0, run));
      bytes.remove_prefix(run);
      continue;
    }
    Glyph glyph = next_glyph(bytes, false);
    if (glyph.kind == GlyphKind::cut) {
      carry_.assign(bytes);
      carry_colour_ = wanted;
      return;
    }
    show(glyph);
    bytes.remove_prefix(static_cast<size_t>(glyph.consumed));
  }
}

// The carried bytes with the first new ones: shows the characters that begin in the carry and
// returns the new bytes they leave.
std::string_view ScreenWriter::finish_carry(std::string_view bytes) {
  std::string joined = carry_;
  size_t carried = joined.size();
  joined += bytes.substr(0, kLongestSequence);
  carry_.clear();
  size_t at = 0;
  while (at < carried) {
    Glyph glyph = next_glyph(std::string_view(joined).substr(at), false);
    if (glyph.kind == GlyphKind::cut) {
      carry_ = joined.substr(at);
      return {};
    }
    show(glyph);
    at += static_cast<size_t>(glyph.consumed);
  }
  return bytes.substr(at - carried);
}

void ScreenWriter::settle() {
  if (carry_.empty()) return;
  std::string rest;
  rest.swap(carry_);
  emit_colour(carry_colour_);
  for (std::string_view bytes = rest; !bytes.empty();) {
    Glyph glyph = next_glyph(bytes, true);
    show(glyph);
    bytes.remove_prefix(static_cast<size_t>(glyph.consumed));
  }
}

void ScreenWriter::take_last_mark() {
  int column = column_ - 1;
  if (column >= 1 && picture_.cell(column, row_).width == 0) --column;
  if (column < 1 || !picture_.remove_mark(column, row_)) return;
  // The terminal cannot take a mark off: the character is drawn again without it.
  int pen = emitted_colour_;
  emit_position(column, row_);
  draw_cell(column, row_);
  emit_colour(pen);
  last_width_ = 0;
  emit_position();
}

void ScreenWriter::erase_previous_cells(int count) {
  settle();
  if (count == 0) return take_last_mark();
  int here = (row_ - 1) * kScreenColumns + (column_ - 1);
  count = std::min(count, here);
  if (count <= 0) return;
  int offset = here - count;
  column_ = offset % kScreenColumns + 1;
  row_ = offset / kScreenColumns + 1;
  last_width_ = 0;
  int column = column_, row = row_;
  for (int left = count; left > 0; ++row, column = 1) {
    int cells = std::min(left, kScreenColumns + 1 - column);
    blank_cut_wide(column, row, cells);
    emit_position(column, row);
    out_.append(static_cast<size_t>(cells), ' ');
    picture_.blank(column, row, cells, blank_colour());
    left -= cells;
  }
  emit_position();
}

void ScreenWriter::draw_status_line(std::string_view text) {
  settle();
  int column = column_, row = row_;
  column_ = 1;
  row_ = picture_.height();
  last_width_ = 0;
  emit_position();
  emit_colour(colour_of(Pen::standard_output));
  // Up to column 79, so the line never wraps or scrolls.
  while (!text.empty()) {
    Glyph glyph = next_glyph(text, true);
    if (glyph.kind != GlyphKind::shown || column_ + std::max(glyph.width, 1) > kScreenColumns) {
      break;
    }
    place(glyph.code_point, glyph.width);
    text.remove_prefix(static_cast<size_t>(glyph.consumed));
  }
  int rest = kScreenColumns - column_;
  blank_cut_wide(column_, row_, rest);
  out_.append(static_cast<size_t>(rest), ' ');
  picture_.blank(column_, row_, rest, blank_colour());
  column_ = column;
  row_ = row;
  last_width_ = 0;
  emit_position();
}

std::string ScreenWriter::ending(int window_rows) const {
  return picture_ending(picture_.height(), window_rows);
}

void ScreenWriter::leave(int window_rows) {
  settle();
  out_ += ending(window_rows);
  emitted_colour_ = kDefaultColour;
}

// A blank on the background a clear of the whole terminal gives.
bool ScreenWriter::shows_as_cleared(const Cell& cell) const {
  return is_blank(cell) && (cell.colour < 0) == (cleared_colour_ < 0);
}

// Draws the row's cells up to its last one that a clear does not show.
void ScreenWriter::redraw_row(int row) {
  int last = kScreenColumns;
  while (last >= 1 && shows_as_cleared(picture_.cell(last, row))) --last;
  if (last < 1) return;
  emit_position(1, row);
  for (int column = 1; column <= last; ++column) {
    // Not the right half of a wide character.
    if (picture_.cell(column, row).width != 0) draw_cell(column, row);
  }
}

void ScreenWriter::draw_cell(int column, int row) {
  Cell cell = picture_.cell(column, row);
  emit_colour(cell.colour);
  append_utf8(out_, cell.ch);
  for (char32_t mark : picture_.marks(column, row)) append_utf8(out_, mark);
}

void ScreenWriter::redraw() {
  settle();
  int colour = emitted_colour_;
  emitted_colour_ = kUnknownColour;
  emit_colour(cleared_colour_);
  out_ += kHomeAndClear;
  blank_area(kScreenColumns, picture_.height());
  for (int row = 1; row <= picture_.height(); ++row) redraw_row(row);
  if (colour != kUnknownColour) emit_colour(colour);
  emit_position();
}

void ScreenWriter::draw_notice(std::string_view notice, int columns, int rows) {
  settle();
  emitted_colour_ = kUnknownColour;
  emit_colour(colour_of(Pen::standard_output));
  out_ += kHomeAndClear;
  columns = std::max(columns, 1);
  blank_area(columns, std::max(rows, 1));
  // The words in lines no wider than the window, the lines centred both ways.
  std::vector<std::string_view> lines;
  for (std::string_view rest = notice; !rest.empty();) {
    size_t cut = rest.size() <= static_cast<size_t>(columns)
                     ? rest.size()
                     : rest.substr(0, static_cast<size_t>(columns) + 1).rfind(' ');
    if (cut == std::string_view::npos || cut == 0) cut = static_cast<size_t>(columns);
    lines.push_back(rest.substr(0, cut));
    rest.remove_prefix(std::min(rest.size(), cut + (cut < rest.size() && rest[cut] == ' ')));
  }
  int shown = std::min(static_cast<int>(lines.size()), std::max(rows, 1));
  int top = (std::max(rows, 1) - shown) / 2 + 1;
  for (int i = 0; i < shown; ++i) {
    std::string_view line = lines[static_cast<size_t>(i)];
    emit_position((columns - static_cast<int>(line.size())) / 2 + 1, top + i);
    out_ += line;
  }
}

}  // namespace engine
