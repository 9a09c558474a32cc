// The text console: an 80x25 screen at the top left of the terminal, colours, the bell, single
// key presses and time. Everything drawn is gathered and sent in one write before the program
// waits for anything: a key, a line, the clock, standard input or output. After a stop, a
// resize or Ctrl+L in a line the whole picture is drawn again; on a window smaller than 80x24 a
// notice asking for a larger one stands in for it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "console/terminal_interface.h"
#include "engine/key_decoder.h"
#include "engine/line_editor.h"
#include "engine/screen_writer.h"
#include "sound/sound.h"

namespace platform {

class Console {
 public:
  // The first console made is the one the free functions below reach, until it is destroyed.
  explicit Console(TerminalInterface& terminal);
  // Leaves the screen: what is drawn written out, the terminal's colours, a fresh line.
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // The console the program runs on, or null.
  static Console* active();

  void clear_screen() { screen_.clear_screen(); }
  void move_cursor(int column, int row) { screen_.move_cursor(column, row); }
  void set_text_colour(int code) { screen_.set_text_colour(code); }
  // Text at the cursor in the current colour; BEL rings the bell instead.
  void write_text(std::string_view text);
  // Standard output on the terminal: text in the terminal's own colour at the cursor.
  void put_plain(std::string_view bytes);
  void show_status_line(std::string_view text);

  // Until stop_sound, each BEL also plays a tone through what `connect` reaches, if it answers
  // soon enough. Returns at once; without a server the bell rings alone.
  void start_sound(sound::Connect connect);
  void stop_sound();

  // One key press, unechoed. Special keys give 0, then their PC scan code on the next call.
  int read_key();
  // The key wait after a failure message: keys typed before it was shown do not dismiss it.
  int read_key_after_message();
  // Reads one typed line with the line editor; false at Ctrl+D on an empty line.
  bool read_line(std::string& line, Echo echo);

  int64_t now_ms() { return terminal_.now_ms(); }
  // Milliseconds since the console was made, wrapping in 32 bits.
  int32_t elapsed_ms();
  // Typed keys stay queued meanwhile.
  void sleep_until(int64_t deadline_ms);
  // Waits until another descriptor is ready for `what`; false after the timeout.
  bool wait_for_descriptor(int fd, WaitFor what, int timeout_ms);
  // Acts on the signals that have arrived, without waiting. Long work calls it between blocks.
  void service_signals();

 private:
  void flush();
  void write_pending();
  // True when what the wait watched is ready, false after the timeout; acts on the rest.
  bool wait(WaitFor what, int timeout_ms, int fd);
  void act_on(const WaitResult& result);
  void leave_screen();
  void on_terminal_back();
  // The terminal's size decides the picture's height, or that only the notice fits.
  void fit_to_terminal();
  // The whole picture again from a cleared terminal, or the notice while the window is small.
  void draw_again();
  void send_now();
  [[noreturn]] void terminal_lost();
  void read_input();
  DecodedKey next_key();
  void drop_typed_keys();
  void ring_bell();
  void ring_terminal_bell();
  void flush_if_large();

  TerminalInterface& terminal_;
  ScreenWriter screen_;
  TerminalSize size_;
  // Smaller than 80x24: the notice is shown and the picture changes only in the model.
  bool too_small_ = false;
  std::string key_bytes_;  // typed bytes not yet taken as keys
  KeyStream key_stream_;
  int pending_second_ = -1;
  int64_t start_ms_;
  int64_t last_bell_ms_;
  std::unique_ptr<sound::BeepLine> beep_line_;  // while a dialogue's beeps may sound as tones
};

// The dialogues' calls, on the active console.
void clear_screen();
void move_cursor(int column, int row);
void set_text_colour(int code);
// printf-style; writes at the cursor in the current colour. BEL rings the bell instead, one
// beep after another.
void console_write(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Until release_sound, each BEL also plays a tone through the desktop's sound server.
void prepare_sound();
void release_sound();
int read_key();
int read_key_after_message();
void sleep_seconds(int seconds);
int32_t elapsed_ms();
int64_t monotonic_ms();
void sleep_until_ms(int64_t deadline);
// A line of progress on the bottom row that leaves the cursor alone; empty removes it.
void show_status_line(std::string_view text);
// Ends the program normally, by unwinding to main.
[[noreturn]] void end_program(int status);

}  // namespace platform
