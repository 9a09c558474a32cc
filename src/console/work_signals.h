// What file work calls to keep hearing signals while it reads and writes: both act on the
// signals that arrived (a stop, a resize) and may end the program by throwing ProgramEnd.
#pragma once

namespace platform::terminal {

// Acts on the signals that have arrived, without waiting. Long work calls it between blocks.
void service_signals();
// Waits until the descriptor can be read, at most timeout_ms (negative: no limit), acting on
// the signals meanwhile. True when it is ready (or failed: the read tells).
bool wait_for_readable(int fd, int timeout_ms);

}  // namespace platform::terminal
