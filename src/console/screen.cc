#include "console/screen.h"

#include <algorithm>

#include "engine/escapes.h"
#include "process/exit_record.h"

namespace console {
namespace {

constexpr size_t kFlushThreshold = 1 << 16;
// What a window smaller than 80x24 shows instead of the picture.
constexpr std::string_view kTooSmallNotice = "Finestra troppo piccola: allargala almeno a 80x24";

}  // namespace

Screen::Screen(TerminalInterface& terminal, engine::ScreenColours colours)
    : terminal_(terminal), writer_(colours) {
  fit_to_terminal();
  if (too_small_) draw_again();
}

void Screen::write_text(std::string_view text) {
  writer_.put(text, engine::Pen::console);
  flush_if_large();
}

void Screen::put_plain(std::string_view bytes) {
  writer_.put(bytes, engine::Pen::standard_output);
  flush_if_large();
}

void Screen::show_status_line(std::string_view text) {
  writer_.draw_status_line(text);
  flush();
}

void Screen::write_out() {
  if (writer_.output_size() == 0) return;
  if (too_small_) {  // the notice stands
    writer_.drop_output();
    return;
  }
  terminal_.write(writer_.take_output());
  // A fatal signal cannot unwind: the exit record ends a started line for it.
  process::exit_record::mark_change(process::exit_record::kMidLine, writer_.column() != 1);
}

void Screen::flush() {
  writer_.settle();
  write_out();
}

// Text still coming may finish a cut character, so it stays held.
void Screen::flush_if_large() {
  if (writer_.output_size() >= kFlushThreshold) write_out();
}

void Screen::ring_terminal_bell() {
  flush();
  terminal_.write("\a");
}

// The shell gets the terminal's own colour on a fresh line, past the notice too.
void Screen::leave() {
  writer_.leave();
  if (too_small_) {
    writer_.drop_output();
    send_now(std::string(engine::escapes::kResetAttributes) + "\r\n");
  }
  flush();
  // Whatever the program's cursor, the terminal's is at a line's start now.
  process::exit_record::mark_change(process::exit_record::kMidLine, false);
}

void Screen::come_back() {
  fit_to_terminal();
  draw_again();
}

void Screen::fit_to_terminal() {
  size_ = terminal_.size();
  too_small_ = size_.columns < engine::kScreenColumns || size_.rows < engine::kScreenRows - 1;
  // The picture keeps its height meanwhile, for when the window is large enough again.
  if (!too_small_) writer_.set_height(std::min(size_.rows, engine::kScreenRows));
}

void Screen::draw_again() {
  writer_.settle();
  if (too_small_) {
    writer_.drop_output();
    writer_.draw_notice(kTooSmallNotice, size_.columns, size_.rows);
    send_now(writer_.take_output());
    process::exit_record::mark_change(process::exit_record::kMidLine, true);
  } else {
    writer_.redraw();
    write_out();
  }
}

// Bytes that reach the terminal whatever its size.
void Screen::send_now(std::string_view bytes) {
  terminal_.write(bytes);
}

}  // namespace console
