#include "console/console.h"

#include <algorithm>
#include <cstdarg>
#include <memory>
#include <utility>

#include "engine/format.h"
#include "process/exit_record.h"
#include "process/program_end.h"

namespace platform {
namespace {

// Long enough for the bytes of one key to arrive together, short enough that Esc feels instant.
constexpr int kEscapeTimeoutMs = 30;
// A beep's tone and the silence after it.
constexpr int64_t kBellGapMs = 150;
// A sound server that has not answered by then is not waited for.
constexpr int kSoundConnectLimitMs = 200;
constexpr size_t kFlushThreshold = 1 << 16;

Console* active_console = nullptr;

}  // namespace

Console::Console(TerminalInterface& terminal)
    : terminal_(terminal), start_ms_(terminal.now_ms()), last_bell_ms_(start_ms_ - kBellGapMs) {
  if (!active_console) active_console = this;
  fit_to_terminal();
  if (too_small_) draw_again();
}

Console::~Console() {
  leave_screen();
  if (active_console == this) active_console = nullptr;
}

Console* Console::active() {
  return active_console;
}

void Console::write_pending() {
  if (screen_.pending().empty()) return;
  if (too_small_) {  // the notice stands
    screen_.pending().clear();
    return;
  }
  terminal_.write(screen_.pending());
  screen_.pending().clear();
  // A fatal signal cannot unwind: the exit record ends a started line for it.
  exit_record::mark_change(exit_record::kMidLine, screen_.column() != 1);
}

// Before a wait: a character cut at the end of the text is shown as it is.
void Console::flush() {
  screen_.settle();
  write_pending();
}

// Text still coming may finish a cut character, so it stays held.
void Console::flush_if_large() {
  if (screen_.pending().size() >= kFlushThreshold) write_pending();
}

bool Console::wait(WaitFor what, int timeout_ms, int fd) {
  flush();
  int64_t deadline = terminal_.now_ms() + timeout_ms;
  for (;;) {
    int left = timeout_ms < 0 ? -1 : static_cast<int>(std::max<int64_t>(0, deadline - now_ms()));
    WaitResult result = terminal_.wait(what, left, fd);
    if (result.event == TerminalEvent::ready) return true;
    if (result.event == TerminalEvent::timeout) {
      if (timeout_ms >= 0 && terminal_.now_ms() >= deadline) return false;
      continue;
    }
    act_on(result);
    flush();
  }
}

void Console::act_on(const WaitResult& result) {
  switch (result.event) {
    case TerminalEvent::stop_requested:
      leave_screen();
      terminal_.suspend();
      on_terminal_back();
      break;
    case TerminalEvent::continued:
    case TerminalEvent::resized:
      on_terminal_back();
      break;
    case TerminalEvent::ending_signal:
      throw ProgramEnd::by_signal(result.signal);
    case TerminalEvent::lost:
      terminal_lost();
    case TerminalEvent::ready:
    case TerminalEvent::timeout:
      break;
  }
}

// The shell gets the terminal's own colour on a fresh line, past the notice too.
void Console::leave_screen() {
  screen_.leave();
  if (too_small_) {
    screen_.pending() = "\x1b[0m\r\n";
    send_now();
  }
  flush();
  // Whatever the program's cursor, the terminal's is at a line's start now.
  exit_record::mark_change(exit_record::kMidLine, false);
}

// The one place that handles the terminal coming back after a stop, or changing size: the
// shell or the terminal itself may have changed anything on the screen.
void Console::on_terminal_back() {
  terminal_.reenter_program_mode();
  fit_to_terminal();
  draw_again();
}

void Console::fit_to_terminal() {
  size_ = terminal_.size();
  too_small_ = size_.columns < kScreenColumns || size_.rows < kScreenRows - 1;
  // The picture keeps its height meanwhile, for when the window is large enough again.
  if (!too_small_) screen_.set_height(std::min(size_.rows, kScreenRows));
}

void Console::draw_again() {
  screen_.settle();
  if (too_small_) {
    screen_.pending().clear();
    screen_.draw_too_small_notice(size_.columns, size_.rows);
    send_now();
    exit_record::mark_change(exit_record::kMidLine, true);
  } else {
    screen_.redraw();
    write_pending();
  }
}

// Bytes that reach the terminal whatever its size.
void Console::send_now() {
  terminal_.write(screen_.pending());
  screen_.pending().clear();
}

void Console::terminal_lost() {
  // A hang-up usually comes with it: then that signal is the end.
  WaitResult result = terminal_.wait(WaitFor::signals, 0, -1);
  if (result.event == TerminalEvent::ending_signal) throw ProgramEnd::by_signal(result.signal);
  throw ProgramEnd::with_status(1);
}

void Console::service_signals() {
  wait(WaitFor::signals, 0, -1);
}

bool Console::wait_for_descriptor(int fd, WaitFor what, int timeout_ms) {
  return wait(what, timeout_ms, fd);
}

void Console::sleep_until(int64_t deadline_ms) {
  for (int64_t left = deadline_ms - now_ms(); left > 0; left = deadline_ms - now_ms()) {
    wait(WaitFor::signals, static_cast<int>(std::min<int64_t>(left, 1 << 30)), -1);
  }
}

int32_t Console::elapsed_ms() {
  return static_cast<int32_t>(static_cast<uint32_t>(now_ms() - start_ms_));
}

void Console::start_sound(sound::Connect connect) {
  beep_line_ = std::make_unique<sound::BeepLine>(std::move(connect), kSoundConnectLimitMs);
}

void Console::stop_sound() {
  beep_line_.reset();
}

// The terminal's bell still rings with each tone: it is what sets an urgency hint or flashes.
void Console::ring_bell() {
  ring_terminal_bell();
  if (beep_line_) beep_line_->request_beep();
}

void Console::ring_terminal_bell() {
  flush();
  int64_t now = now_ms();
  if (now - last_bell_ms_ < kBellGapMs) {
    sleep_until(last_bell_ms_ + kBellGapMs);
    now = now_ms();
  }
  terminal_.write("\a");
  last_bell_ms_ = now;
}

void Console::write_text(std::string_view text) {
  for (size_t bell = text.find('\a'); bell != std::string_view::npos; bell = text.find('\a')) {
    screen_.put(text.substr(0, bell), Pen::console);
    ring_bell();
    text.remove_prefix(bell + 1);
  }
  screen_.put(text, Pen::console);
  flush_if_large();
}

void Console::put_plain(std::string_view bytes) {
  screen_.put(bytes, Pen::standard_output);
  flush_if_large();
}

void Console::show_status_line(std::string_view text) {
  screen_.draw_status_line(text);
  flush();
}

void Console::read_input() {
  if (!terminal_.read_available(key_bytes_)) terminal_lost();
}

// The next decoded key from the shared queue, waiting as long as it takes.
DecodedKey Console::next_key() {
  for (;;) {
    DecodedKey key = key_stream_.decode(key_bytes_, false);
    if (key.status == KeyStatus::need_more && !key_bytes_.empty() &&
        !wait(WaitFor::terminal_input, kEscapeTimeoutMs, -1)) {
      key = key_stream_.decode(key_bytes_, true);
    }
    if (key.status != KeyStatus::need_more) {
      key_bytes_.erase(0, key.consumed);
      if (key.status == KeyStatus::key) return key;
      continue;
    }
    if (key_bytes_.empty()) wait(WaitFor::terminal_input, -1, -1);
    read_input();
  }
}

int Console::read_key() {
  flush();
  if (pending_second_ >= 0) {
    int code = pending_second_;
    pending_second_ = -1;
    return code;
  }
  terminal_.set_signal_keys(false);
  DecodedKey key = next_key();
  terminal_.set_signal_keys(true);
  pending_second_ = key.second;
  return key.first;
}

void Console::drop_typed_keys() {
  key_bytes_.clear();
  pending_second_ = -1;
  terminal_.discard_unread_input();
}

int Console::read_key_after_message() {
  // Dropped before the message reaches the screen: a key pressed once it can be read counts.
  drop_typed_keys();
  return read_key();
}

bool Console::read_line(std::string& line, Echo echo) {
  flush();
  LineEditor editor(screen_.column());
  for (;;) {
    EditStep step = editor.feed(next_key());
    switch (step) {
      case EditStep::inserted:
        if (echo == Echo::shown) {
          screen_.put(editor.last_character(), Pen::standard_output);
        }
        break;
      case EditStep::erased:
        if (echo == Echo::shown) screen_.erase_previous_cells(editor.erased_columns());
        break;
      case EditStep::refused:
        // A flood of refused keys must not queue up beeps: one now, or none.
        if (now_ms() - last_bell_ms_ >= kBellGapMs) ring_terminal_bell();
        break;
      case EditStep::finished:
        screen_.put("\n", Pen::standard_output);
        flush();
        line.swap(editor.line());
        return true;
      case EditStep::end_of_input:
        return false;
      case EditStep::redraw:
        draw_again();
        break;
      case EditStep::ignored:
        break;
    }
    flush();
  }
}

void clear_screen() {
  Console::active()->clear_screen();
}

void move_cursor(int column, int row) {
  Console::active()->move_cursor(column, row);
}

void set_text_colour(int code) {
  Console::active()->set_text_colour(code);
}

void console_write(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vformat(format, args);
  va_end(args);
  Console::active()->write_text(text);
}

int read_key() {
  return Console::active()->read_key();
}

int read_key_after_message() {
  return Console::active()->read_key_after_message();
}

void prepare_sound() {
  Console::active()->start_sound(sound::connect_to_server);
}

void release_sound() {
  Console::active()->stop_sound();
}

void sleep_seconds(int seconds) {
  sleep_until_ms(monotonic_ms() + int64_t{seconds} * 1000);
}

int32_t elapsed_ms() {
  return Console::active()->elapsed_ms();
}

int64_t monotonic_ms() {
  return Console::active()->now_ms();
}

void sleep_until_ms(int64_t deadline) {
  Console::active()->sleep_until(deadline);
}

void show_status_line(std::string_view text) {
  Console::active()->show_status_line(text);
}

void end_program(int status) {
  throw ProgramEnd::with_status(status);
}

}  // namespace platform
