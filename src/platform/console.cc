/*
 * Joins the terminal, the key decoder and the screen writer into one console. Drawn text gathers
 * in the one shared `screen` and goes out when the program is about to wait or when it grows
 * large; key reads and line reads take from the same `key_bytes`, so what is typed ahead of one
 * call serves the next. open_console() comes first: it sets the clock's zero and installs the
 * hooks that leave and restore the screen.
 */
#include "platform/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "platform/format.h"
#include "platform/key_decoder.h"
#include "platform/screen_writer.h"
#include "platform/terminal.h"

namespace platform {
namespace {

// Long enough for the bytes of one key to arrive together, short enough that Esc feels instant.
constexpr int kEscapeTimeoutMs = 30;
constexpr int64_t kBellGapMs = 100;
constexpr size_t kFlushThreshold = 1 << 16;

ScreenWriter screen;
std::string key_bytes;  // typed bytes not yet taken as keys
// Second code of a special key, owed to the next read_key(); -1 when none is owed.
int pending_second = -1;
int64_t start_ms = 0;
// One gap before zero, so the first beep never waits: at time 0 the difference is already 100.
int64_t last_bell_ms = -kBellGapMs;

void write_pending() {
  terminal::write_out(screen.pending());
  screen.pending().clear();
}

// Before a wait: a character cut at the end of the text is shown as it is.
void flush() {
  screen.settle();
  write_pending();
}

// Text still coming may finish a cut character, so it stays held.
void flush_if_large() {
  if (screen.pending().size() >= kFlushThreshold) write_pending();
}

void leave_screen() {
  screen.leave();
  flush();
}

void return_to_screen() {
  screen.come_back();
  flush();
}

// The text before the beep is sent first, so the two keep their order. With the last beep at 1000
// and the time now 1040, it sleeps until 1100; the clock is then read again so that the next gap
// is counted from the actual beep.
void ring_bell() {
  flush();
  int64_t now = terminal::monotonic_ms();
  if (now - last_bell_ms < kBellGapMs) {
    terminal::sleep_until(last_bell_ms + kBellGapMs);
    now = terminal::monotonic_ms();
  }
  terminal::write_out("\a");
  last_bell_ms = now;
}

void write_console_text(std::string_view text) {
  for (size_t bell = text.find('\a'); bell != std::string_view::npos; bell = text.find('\a')) {
    screen.put(text.substr(0, bell), Pen::console);
    ring_bell();
    text.remove_prefix(bell + 1);
  }
  screen.put(text, Pen::console);
  flush_if_large();
}

// The next decoded key from the shared queue, waiting as long as it takes.
DecodedKey next_key() {
  for (;;) {
    DecodedKey key = decode_key(key_bytes, false);
    // A lone Esc and the start of a longer sequence look alike, so unfinished bytes get a short
    // wait; if nothing comes, decoding again with `true` takes them as they are.
    if (key.status == KeyStatus::need_more && !key_bytes.empty() &&
        !terminal::wait_for_input(kEscapeTimeoutMs)) {
      key = decode_key(key_bytes, true);
    }
    if (key.status != KeyStatus::need_more) {
      key_bytes.erase(0, key.consumed);
      // Bytes that make no key are dropped and decoding goes on with the rest.
      if (key.status == KeyStatus::key) return key;
      continue;
    }
    if (key_bytes.empty()) terminal::wait_for_input(-1);
    terminal::read_available(key_bytes);
  }
}

}  // namespace

void open_console() {
  if (!terminal::open()) {
    std::fputs("marrowtindale: serve un terminale, ma /dev/tty non si apre\n", stderr);
    std::exit(2);
  }
  start_ms = terminal::monotonic_ms();
  terminal::set_leave_hook(leave_screen);
  terminal::set_return_hook(return_to_screen);
  terminal::enter_program_mode();
}

void clear_screen() {
  screen.clear_screen();
}

void move_cursor(int column, int row) {
  screen.move_cursor(column, row);
}

void set_text_colour(int code) {
  screen.set_text_colour(code);
}

void console_write(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vformat(format, args);
  va_end(args);
  write_console_text(text);
}

int read_key() {
  flush();
  if (pending_second >= 0) {
    int code = pending_second;
    pending_second = -1;
    return code;
  }
  terminal::set_signal_keys(false);
  DecodedKey key = next_key();
  terminal::set_signal_keys(true);
  pending_second = key.second;
  return key.first;
}

void sleep_seconds(int seconds) {
  sleep_until_ms(terminal::monotonic_ms() + int64_t{seconds} * 1000);
}

int32_t elapsed_ms() {
  // Going through uint32_t makes the count wrap: after 2147483647 ms, nearly 25 days, it turns
  // negative.
  return static_cast<int32_t>(static_cast<uint32_t>(terminal::monotonic_ms() - start_ms));
}

int64_t monotonic_ms() {
  return terminal::monotonic_ms();
}

void sleep_until_ms(int64_t deadline) {
  flush();
  terminal::sleep_until(deadline);
}

void end_program(int status) {
  terminal::end_program(status);
}

void show_status_line(std::string_view text) {
  screen.draw_status_line(text);
  flush();
}

void console_put_plain(std::string_view bytes) {
  screen.put(bytes, Pen::standard_output);
  flush_if_large();
}

bool console_read_line(std::string& line, Echo echo) {
  flush();
  LineEditor editor(screen.column());
  for (;;) {
    EditStep step = editor.feed(next_key());
    switch (step) {
      case EditStep::inserted:
        if (echo == Echo::shown) {
          screen.put(editor.last_character(), Pen::standard_output);
        }
        break;
      case EditStep::erased:
        if (echo == Echo::shown) screen.erase_previous_cells(editor.erased_columns());
        break;
      case EditStep::refused:
        // A flood of refused keys must not queue up beeps: one now, or none.
        if (terminal::monotonic_ms() - last_bell_ms >= kBellGapMs) ring_bell();
        break;
      case EditStep::finished:
        // Shown even when the echo is hidden, so later output starts on a new row.
        screen.put("\n", Pen::standard_output);
        flush();
        line.swap(editor.line());
        return true;
      case EditStep::end_of_input:
        // `line` is left as the caller had it.
        return false;
      case EditStep::ignored:
        break;
    }
    flush();
  }
}

}  // namespace platform
