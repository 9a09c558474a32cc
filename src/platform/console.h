// The text console: an 80x25 screen at the top left of the terminal, colours, the bell, single
// key presses and time. Everything drawn is gathered and sent in one write before the program
// waits for a key, a line or the clock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/line_editor.h"

namespace platform {

// Reaches the terminal and takes it over; with no terminal, says so on standard error and
// ends the program with status 2.
void open_console();

void clear_screen();
void move_cursor(int column, int row);
void set_text_colour(int code);
// printf-style; writes at the cursor in the current colour. BEL rings the bell instead, one
// beep after another.
void console_write(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Until release_sound, each BEL also plays a tone through the sound server, if one answers
// soon enough. Returns at once; without a server the bell rings alone.
void prepare_sound();
void release_sound();

// One key press, unechoed. Special keys give 0, then their PC scan code on the next call.
int read_key();

void sleep_seconds(int seconds);
// Milliseconds since start-up, wrapping in 32 bits.
int32_t elapsed_ms();
int64_t monotonic_ms();
void sleep_until_ms(int64_t deadline);

// Ends the program: standard output written out, the terminal as it was found.
[[noreturn]] void end_program(int status);

// A line of progress on the bottom row that leaves the cursor alone; empty removes it.
void show_status_line(std::string_view text);

// For standard output on the terminal: text in the terminal's own colour at the cursor.
void console_put_plain(std::string_view bytes);
// Reads one typed line with the line editor; false at Ctrl+D on an empty line.
bool console_read_line(std::string& line, Echo echo);

}  // namespace platform
