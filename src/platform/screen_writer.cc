/*
 * Turns bytes into glyphs and those into terminal output gathered in `out_`, keeping its own
 * cursor and wrapping rows itself at kScreenColumns. put() sends plain ASCII in runs and the rest
 * glyph by glyph; a character cut at the end of the bytes waits in `carry_` until the next put()
 * finishes it or settle() shows it as it is. Clearing, erasing and moving the cursor settle first,
 * so held bytes land where they were written.
 */
#include "platform/screen_writer.h"

#include <algorithm>

#include "platform/cp1252.h"

namespace platform {
namespace {

constexpr int kDefaultColour = -1;
constexpr char32_t kDottedCircle = 0x25CC;
// Long enough to finish any cut UTF-8 sequence.
constexpr size_t kLongestSequence = 4;

// A result of kScreenColumns + 1 means no stop is left in the row; tab() then starts a new line.
int next_tab_stop(int column) {
  return std::min((column - 1) / kTabWidth * kTabWidth + kTabWidth + 1, kScreenColumns + 1);
}

// Printable ASCII bytes at the start, at most `limit`.
size_t ascii_run(std::string_view bytes, size_t limit) {
  size_t n = std::min(bytes.size(), limit);
  for (size_t i = 0; i < n; ++i) {
    uint8_t b = static_cast<uint8_t>(bytes[i]);
    if (b < 0x20 || b >= 0x7F) return i;
  }
  return n;
}

}  // namespace

int columns_advanced(int column, const Glyph& glyph, bool after_glyph) {
  switch (glyph.kind) {
    case GlyphKind::tab:
      return next_tab_stop(column) - column;
    case GlyphKind::shown:
      // Must agree with place(): a mark with no base costs one column for its dotted circle, and
      // with 80 columns a wide character at column 80 costs 3, one for the blank and two on the
      // next row.
      if (glyph.width == 0) return after_glyph && column > 1 ? 0 : 1;
      return glyph.width +
             (column + glyph.width - 1 > kScreenColumns ? kScreenColumns + 1 - column : 0);
    default:
      return 0;
  }
}

void ScreenWriter::emit_colour(int wanted) {
  if (wanted == emitted_colour_) return;
  if (wanted == kDefaultColour) {
    out_ += "\x1b[39m";
  } else {
    // Colours 0 to 7 give 30 to 37 and 8 to 15 give 90 to 97, so 12 gives 94.
    int sgr = wanted < 8 ? 30 + wanted : 90 + (wanted - 8);
    out_ += "\x1b[" + std::to_string(sgr) + "m";
  }
  emitted_colour_ = wanted;
}

void ScreenWriter::emit_position() {
  out_ += "\x1b[" + std::to_string(row_) + ";" + std::to_string(column_) + "H";
}

void ScreenWriter::set_height(int rows) {
  height_ = std::clamp(rows, 1, kScreenRows);
  row_ = std::min(row_, height_);
}

void ScreenWriter::clear_screen() {
  settle();
  emit_colour(colour_);
  out_ += "\x1b[H\x1b[2J";
  column_ = 1;
  row_ = 1;
  after_glyph_ = false;
}

void ScreenWriter::move_cursor(int column, int row) {
  if (column < 1 || column > kScreenColumns || row < 1 || row > kScreenRows) return;
  settle();
  column_ = column;
  // A row below the end of a shorter screen becomes its last row.
  row_ = std::min(row, height_);
  after_glyph_ = false;
  emit_position();
}

void ScreenWriter::new_line() {
  // At the bottom row the line feed scrolls the screen (or its scroll region) by one.
  out_ += "\r\n";
  column_ = 1;
  if (row_ < height_) ++row_;
  after_glyph_ = false;
}

void ScreenWriter::place_ascii(std::string_view run) {
  out_ += run;
  column_ += static_cast<int>(run.size());
  after_glyph_ = true;
  // Wrapped as soon as the row is full, so `column_` is never past the row between calls and put()
  // always has room for at least one byte.
  if (column_ > kScreenColumns) new_line();
}

void ScreenWriter::place(char32_t code_point, int width) {
  if (width == 0 && !after_glyph_) {
    place(kDottedCircle, 1);  // a mark with nothing before it to sit on
  } else if (column_ + width - 1 > kScreenColumns) {
    place(' ', 1);  // a wide character does not fit at the row's end: it moves whole
  }
  append_utf8(out_, code_point);
  column_ += width;
  after_glyph_ = true;
  if (column_ > kScreenColumns) new_line();
}

void ScreenWriter::tab() {
  int next = next_tab_stop(column_);
  if (next > kScreenColumns) {
    new_line();
  } else {
    column_ = next;
    after_glyph_ = false;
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
  int wanted = pen == Pen::console ? colour_ : kDefaultColour;
  // Held bytes keep the colour they came in, so text in another colour may not finish them.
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
  // With two bytes of a three-byte character carried and its last byte first in `bytes`, `at` ends
  // at 3 and `carried` is 2, so one new byte is left out of what is returned.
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

void ScreenWriter::erase_previous_cells(int count) {
  settle();
  // Cells are counted along the rows: with 80 columns, 5 back from column 3 of row 5 is 322 - 5 =
  // 317, column 78 of row 4; three cells are blanked there and two on row 5.
  int here = (row_ - 1) * kScreenColumns + (column_ - 1);
  count = std::min(count, here);
  if (count <= 0) return;
  int offset = here - count;
  column_ = offset % kScreenColumns + 1;
  row_ = offset / kScreenColumns + 1;
  after_glyph_ = false;
  int column = column_, row = row_;
  for (int left = count; left > 0; ++row, column = 1) {
    int cells = std::min(left, kScreenColumns + 1 - column);
    out_ += "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
    out_.append(static_cast<size_t>(cells), ' ');
    left -= cells;
  }
  emit_position();
}

void ScreenWriter::draw_status_line(std::string_view text) {
  settle();
  int column = column_, row = row_;
  // One column short of the row, so the last cell of the bottom row is not written and the
  // terminal has no cause to scroll.
  std::string line(text.substr(0, kScreenColumns - 1));
  line.resize(kScreenColumns - 1, ' ');
  column_ = 1;
  row_ = height_;
  emit_position();
  emit_colour(kDefaultColour);
  out_ += line;
  column_ = column;
  row_ = row;
  emit_position();
}

void ScreenWriter::leave() {
  settle();
  out_ += "\x1b[0m";
  emitted_colour_ = kDefaultColour;
  // `column_` and `row_` stay as they were, for come_back() to return to.
  if (column_ != 1) out_ += "\r\n";
}

void ScreenWriter::come_back() {
  emitted_colour_ = -2;  // the shell may have changed it
  after_glyph_ = false;
  emit_position();
}

}  // namespace platform
