// The program's 80x25 screen drawn on a terminal: keeps the cursor and colour the program
// believes in and builds the terminal bytes that make them true. Pure; the console sends them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;

// Who is writing: the console writer uses the current colour, standard output the terminal's own.
enum class Pen { console, standard_output };

class ScreenWriter {
 public:
  void clear_screen();
  void move_cursor(int column, int row);
  void set_text_colour(int code) { colour_ = code & 0x0F; }
  // Every byte takes one cell, except line feed, carriage return and tab, which move the
  // cursor as on a console. Other control bytes show as visible symbols, so no byte can
  // drive the terminal. BEL is the caller's business.
  void put(std::string_view bytes, Pen pen);
  // Blanks the cell before the cursor and moves there: Backspace in the line editor.
  void erase_previous_cell();
  // Draws a line on the bottom row without moving the program's cursor; an empty text
  // blanks it.
  void draw_status_line(std::string_view text);
  // Back to the terminal's own colour, with the terminal's cursor at the start of a line, for
  // the shell; the program's cursor stays where it was.
  void leave();
  // After the shell had the terminal: the program's cursor and colour again.
  void come_back();

  int column() const { return column_; }
  int row() const { return row_; }
  std::string& pending() { return out_; }

 private:
  void place(std::string_view glyph);
  void new_line();
  void emit_colour(int wanted);
  void emit_position();

  std::string out_;
  int column_ = 1;
  int row_ = 1;
  int colour_ = 7;
  int emitted_colour_ = -2;  // unknown at start
};

}  // namespace platform
