// The controlling terminal and the process around it: raw mode kept in one place and always
// undone, signals turned into events through a self-pipe, waits that keep watching both, the
// monotonic clock, and every way the program ends.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::terminal {

// Opens /dev/tty, which works also when standard input or output is redirected. False when
// the process has no terminal.
bool open();
// Saves the terminal's settings and switches to the program's mode: no echo, no line
// buffering, signal keys still live (Ctrl+C, Ctrl+Z, Ctrl+\).
void enter_program_mode();
// Turns the signal keys off while a single key is read, so Ctrl+C arrives as a key.
void set_signal_keys(bool enabled);

void write_out(std::string_view bytes);
// Waits until the terminal has input, at most timeout_ms (negative: no limit), handling the
// signals that arrive meanwhile. True when input is ready.
bool wait_for_input(int timeout_ms);
// The same for another descriptor (standard input, when it is not the terminal).
bool wait_for_readable(int fd, int timeout_ms);
// Appends what the terminal holds; a terminal that has gone away ends the program.
void read_available(std::string& out);

int64_t monotonic_ms();
// Sleeps until the monotonic clock reaches the deadline, handling signals meanwhile; input
// typed meanwhile stays queued.
void sleep_until(int64_t deadline_ms);
// Handles the signals that have arrived, without waiting. Long work calls it between blocks.
void service_signals();

using Hook = void (*)();
// What the console does before a stop (Ctrl+Z) and at the end: write out what it holds and
// put the terminal's own colours back.
void set_leave_hook(Hook hook);
// What the console does when the program goes on after a stop: put its cursor back.
void set_return_hook(Hook hook);
// Run at every way out, normal or by signal, before the terminal is restored.
void add_exit_hook(Hook hook);
// Run from a fatal signal's handler: must be async-signal-safe.
void set_emergency_hook(Hook hook);

[[noreturn]] void end_program(int status);

}  // namespace platform::terminal
