// What the terminal that TERM names can do, from its terminfo entry: the program draws by moving
// the cursor, so the entry must say how; and a terminal that blanks in the default background
// rather than the current one needs its blanks written out.
#pragma once

namespace console {

enum class TerminalKind {
  drivable,
  unnamed,  // TERM is unset or empty
  unable,   // a generic, hard-copy or unknown terminal, or one that cannot address the cursor
};

struct TerminalType {
  TerminalKind kind = TerminalKind::drivable;
  bool erases_in_background = true;  // clearing and scrolling blank in the current background
};

// Reads the system's terminfo entry for `name`; without a terminfo database it cannot tell, and
// takes the terminal as drivable.
TerminalType read_terminal_type(const char* name);

}  // namespace console
