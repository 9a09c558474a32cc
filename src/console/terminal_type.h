// What the terminal that TERM names can do, from its terminfo entry: the program draws by moving
// the cursor, clearing and erasing with ANSI sequences, so the entry must say the terminal
// understands those; and a terminal that blanks in the default background rather than the
// current one needs its blanks written out.
#pragma once

#include <string>

namespace console {

enum class TerminalKind {
  drivable,
  unnamed,  // TERM is unset or empty
  unknown,  // the terminfo database has no entry of that name, or only a generic one
  unable,   // a hard-copy terminal, or one that cannot address the cursor (dumb)
  foreign,  // it moves, clears or erases with sequences other than the ANSI ones written
};

struct TerminalType {
  TerminalKind kind = TerminalKind::drivable;
  bool erases_in_background = true;  // clearing and scrolling blank in the current background
};

// Reads the system's terminfo entry for `name`; without a terminfo database it cannot tell, and
// takes the terminal as drivable.
TerminalType read_terminal_type(const char* name);

// A capability's text without its padding (the delays written "$<5>" or "$<2*/>").
std::string without_padding(const char* capability);

}  // namespace console
