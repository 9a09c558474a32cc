// The program's 80x25 screen drawn on a terminal: keeps the picture, cursor and colour the
// program believes in and builds the terminal bytes that make them true, or that draw them
// again. Pure; the console sends them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "engine/screen_geometry.h"
#include "engine/screen_model.h"
#include "engine/utf8.h"

namespace engine {

// Who is writing: the console writer uses the current colour, standard output light grey,
// both on black as on the console the program comes from.
enum class Pen { console, standard_output };

// How the screen is coloured on this terminal.
struct ScreenColours {
  bool shown = true;  // false: no colour is ever set, every text is in the terminal's own
  // The terminal clears and scrolls in the current background; otherwise the black under the
  // picture is written out as blanks.
  bool erase_in_background = true;
};

class ScreenWriter {
 public:
  explicit ScreenWriter(ScreenColours colours = {}) : colours_(colours) {}

  // Blanks the terminal in the current colour, on black.
  void clear_screen();
  // Rows past the terminal's height go to its last row, as the terminal itself does.
  void move_cursor(int column, int row);
  void set_text_colour(int code) { colour_ = code & 0x0F; }
  // The terminal's rows, of which the screen uses at most 25: a line feed on the last one
  // scrolls. Shrinking below the cursor's row hides the rows above as many as it takes to keep
  // that row; growing shows again the rows a shorter window hid.
  void set_height(int rows);
  // Text as next_glyph() shows it: line feed and tab move the cursor, everything else is a
  // visible character, so no byte can drive the terminal. A character cut at the end waits
  // for the next put, or for settle(). BEL is the caller's business.
  void put(std::string_view bytes, Pen pen);
  // Shows what the last put left unfinished, as no more of it is coming.
  void settle();
  // Blanks the cells before the cursor, across row starts, and moves there: Backspace in the
  // line editor. A count of 0 takes the last mark off the character before the cursor.
  void erase_previous_cells(int count);
  // Draws a line on the bottom row without moving the program's cursor; an empty text
  // blanks it.
  void draw_status_line(std::string_view text);
  // Back to the terminal's own colours for the shell, the terminal's cursor at the start of the
  // line below the picture on a terminal of `window_rows` and everything from there on blanked
  // in those colours; the program's cursor stays where it was.
  void leave(int window_rows);
  // The bytes leave() ends with, for when the program cannot unwind.
  std::string ending(int window_rows) const;
  // Clears the terminal and draws the whole picture again, cursor and colour where they were.
  void redraw();
  // Instead of the picture, on a terminal of this size: one short notice (words apart by
  // single spaces), cut between words to the window's width and centred. The picture is kept
  // for redraw().
  void draw_notice(std::string_view notice, int columns, int rows);

  int column() const { return column_; }
  int row() const { return row_; }
  int height() const { return picture_.height(); }
  // The terminal's bytes built since they were last taken, handed over.
  std::string take_output() { return std::exchange(out_, {}); }
  size_t output_size() const { return out_.size(); }
  // Bytes that will never be sent (while a notice stands instead of the picture) are dropped;
  // the picture keeps what they drew.
  void drop_output() { out_.clear(); }

 private:
  std::string_view finish_carry(std::string_view bytes);
  void show(const Glyph& glyph);
  void blank_cut_wide(int column, int row, int count);
  void place_ascii(std::string_view run);
  void place(char32_t code_point, int width);
  void place_mark(char32_t mark);
  void take_last_mark();
  int colour_of(Pen pen) const;
  // The colour the terminal gives a cell that is blanked now: the one last sent.
  int blank_colour() const;
  bool shows_as_cleared(const Cell& cell) const;
  bool blanks_written_out() const;
  void blank_area(int columns, int rows);
  void redraw_row(int row);
  void draw_cell(int column, int row);
  void tab();
  void new_line();
  void emit_colour(int wanted);
  void emit_position();
  void emit_position(int column, int row);

  ScreenColours colours_;
  ScreenModel picture_;
  std::string out_;
  std::string carry_;  // the start of a character the next put may finish
  int carry_colour_ = 0;
  int column_ = 1;
  int row_ = 1;
  int colour_ = 7;
  int emitted_colour_ = -2;  // unknown at start
  int cleared_colour_ = -1;  // what the last clear left: at start, the terminal's own
  int last_width_ = 0;       // the width of the character just sent before the cursor, or 0
};

}  // namespace engine
