// Whether the terminal that TERM names can be driven: the program draws by moving the cursor,
// so the terminal's terminfo entry must say how.
#pragma once

namespace platform {

enum class TerminalKind {
  drivable,
  unnamed,  // TERM is unset or empty
  unable,   // a generic, hard-copy or unknown terminal, or one that cannot address the cursor
};

// Reads the system's terminfo entry for `name`; without a terminfo database it cannot tell, and
// takes the terminal as drivable.
TerminalKind kind_of_terminal(const char* name);

}  // namespace platform
