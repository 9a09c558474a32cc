#include "platform/screen_writer.h"

#include "platform/cp1252.h"

namespace platform {
namespace {

constexpr int kDefaultColour = -1;
constexpr int kTabWidth = 8;

}  // namespace

void ScreenWriter::emit_colour(int wanted) {
  if (wanted == emitted_colour_) return;
  if (wanted == kDefaultColour) {
    out_ += "\x1b[39m";
  } else {
    int sgr = wanted < 8 ? 30 + wanted : 90 + (wanted - 8);
    out_ += "\x1b[" + std::to_string(sgr) + "m";
  }
  emitted_colour_ = wanted;
}

void ScreenWriter::emit_position() {
  out_ += "\x1b[" + std::to_string(row_) + ";" + std::to_string(column_) + "H";
}

void ScreenWriter::clear_screen() {
  emit_colour(colour_);
  out_ += "\x1b[H\x1b[2J";
  column_ = 1;
  row_ = 1;
}

void ScreenWriter::move_cursor(int column, int row) {
  if (column < 1 || column > kScreenColumns || row < 1 || row > kScreenRows) return;
  column_ = column;
  row_ = row;
  emit_position();
}

void ScreenWriter::new_line() {
  // At the bottom row the line feed scrolls the screen (or its scroll region) by one.
  out_ += "\r\n";
  column_ = 1;
  if (row_ < kScreenRows) ++row_;
}

void ScreenWriter::place(std::string_view glyph) {
  out_ += glyph;
  if (++column_ > kScreenColumns) new_line();
}

void ScreenWriter::put(std::string_view bytes, Pen pen) {
  emit_colour(pen == Pen::console ? colour_ : kDefaultColour);
  for (char ch : bytes) {
    uint8_t b = static_cast<uint8_t>(ch);
    if (b == '\n') {
      new_line();
    } else if (b == '\r') {
      out_ += '\r';
      column_ = 1;
    } else if (b == '\t') {
      int next = ((column_ - 1) / kTabWidth + 1) * kTabWidth + 1;
      if (next > kScreenColumns) {
        new_line();
      } else {
        column_ = next;
        emit_position();
      }
    } else if (b >= 0x20 && b < 0x7F) {
      place(std::string_view(&ch, 1));
    } else {
      // Control bytes become their Unicode control pictures; undefined 1252 bytes a
      // replacement mark.
      char32_t cp = b < 0x20 ? 0x2400 + b : b == 0x7F ? 0x2421 : cp1252_to_unicode(b);
      std::string glyph;
      append_utf8(glyph, cp == 0 ? U'\uFFFD' : cp);
      place(glyph);
    }
  }
}

void ScreenWriter::erase_previous_cell() {
  if (column_ > 1) {
    --column_;
  } else if (row_ > 1) {
    column_ = kScreenColumns;
    --row_;
  } else {
    return;
  }
  emit_position();
  out_ += ' ';
  emit_position();
}

void ScreenWriter::draw_status_line(std::string_view text) {
  int column = column_, row = row_;
  std::string line(text.substr(0, kScreenColumns - 1));
  line.resize(kScreenColumns - 1, ' ');
  column_ = 1;
  row_ = kScreenRows;
  emit_position();
  emit_colour(kDefaultColour);
  out_ += line;
  column_ = column;
  row_ = row;
  emit_position();
}

void ScreenWriter::leave() {
  out_ += "\x1b[0m";
  emitted_colour_ = kDefaultColour;
  if (column_ != 1) out_ += "\r\n";
}

void ScreenWriter::come_back() {
  emitted_colour_ = -2;  // the shell may have changed it
  emit_position();
}

}  // namespace platform
