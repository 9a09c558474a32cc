#include "console/screen.h"

#include <algorithm>

#include "engine/escapes.h"
#include "process/exit_record.h"

namespace console {
namespace {

// Long text goes out in writes of a few KiB as it is drawn: a pseudo-terminal passes bytes on
// a little at a time, and writes of 64 KiB left it idle while the next ones were drawn.
constexpr size_t kFlushThreshold = 2 << 10;
constexpr size_t kSliceBytes = 1 << 10;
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
  // A long text is drawn a slice at a time and written out as soon as enough is drawn: the
  // terminal then takes one part while the next is drawn, instead of all of it after.
  while (bytes.size() > kSliceBytes) {
    writer_.put(bytes.substr(0, kSliceBytes), engine::Pen::standard_output);
    flush_if_large();
    bytes.remove_prefix(kSliceBytes);
  }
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
  note_drawn();
}

// A fatal signal cannot unwind: the exit record leaves the picture for it, once there is one.
void Screen::note_drawn() {
  if (drawn_) return;
  drawn_ = true;
  record_ending();
}

// Below the notice, which fills the window, or below the picture.
std::string Screen::ending() const {
  if (too_small_) return engine::picture_ending(size_.rows, size_.rows);
  return writer_.ending(size_.rows);
}

void Screen::record_ending() {
  process::set_terminal_ending(ending());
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

// The shell gets a clean line in the terminal's own colours below the picture, or the notice.
void Screen::leave() {
  writer_.leave(size_.rows);
  if (too_small_) {
    writer_.drop_output();
    send_now(ending());
  }
  flush();
  process::forget_terminal_ending();
  drawn_ = false;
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
  if (drawn_) record_ending();
}

void Screen::draw_again() {
  writer_.settle();
  if (too_small_) {
    writer_.drop_output();
    writer_.draw_notice(kTooSmallNotice, size_.columns, size_.rows);
    send_now(writer_.take_output());
    note_drawn();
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
