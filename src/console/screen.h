// The program's screen on the terminal: the picture (through the screen writer), flushing it
// out and drawing it again. Everything drawn is gathered and sent in one write when asked or
// when much has gathered; on a window smaller than 80x24 a notice asking for a larger one
// stands in for the picture, which meanwhile changes only in the model.
#pragma once

#include <string>
#include <string_view>

#include "console/terminal_interface.h"
#include "engine/screen_writer.h"

namespace console {

class Screen {
 public:
  Screen(TerminalInterface& terminal, engine::ScreenColours colours);
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  void clear_screen() { writer_.clear_screen(); }
  void move_cursor(int column, int row) { writer_.move_cursor(column, row); }
  void set_text_colour(int code) { writer_.set_text_colour(code); }
  // Text at the cursor in the current colour; every byte shows (the bell is the Bell's).
  void write_text(std::string_view text);
  // Standard output on the terminal, and a typed line's echo: text in standard output's colour
  // at the cursor.
  void put_plain(std::string_view bytes);
  // Blanks the cells before the cursor and moves there: Backspace in a typed line.
  void erase_previous_cells(int count) { writer_.erase_previous_cells(count); }
  // A line of progress on the bottom row that leaves the cursor alone; empty removes it.
  void show_status_line(std::string_view text);
  int column() const { return writer_.column(); }

  // Sends what is drawn; a character cut at the end of the text is shown as it is.
  void flush();
  // A bell now, after what is drawn.
  void ring_terminal_bell();
  // Leaves the screen to the shell: what is drawn stays, and the cursor goes to a line below it
  // blanked to the end in the terminal's own colours.
  void leave();
  // After a stop or a resize: the terminal's size taken again, the whole picture drawn again.
  void come_back();
  // The whole picture again from a cleared terminal, or the notice while the window is small.
  void draw_again();

 private:
  void write_out();
  void flush_if_large();
  void send_now(std::string_view bytes);
  void note_drawn();
  std::string ending() const;
  // The exit record is given the bytes leave() would send now.
  void record_ending();
  // The terminal's size decides the picture's height, or that only the notice fits.
  void fit_to_terminal();

  TerminalInterface& terminal_;
  engine::ScreenWriter writer_;
  TerminalSize size_;
  // Smaller than 80x24: the notice is shown and the picture changes only in the model.
  bool too_small_ = false;
  // Something has reached the terminal since the screen was taken or last left.
  bool drawn_ = false;
};

}  // namespace console
