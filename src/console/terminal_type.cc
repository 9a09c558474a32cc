#include "console/terminal_type.h"

// Last: the terminfo header defines a macro for every capability's name.
#include <term.h>

namespace console {

TerminalType read_terminal_type(const char* name) {
  if (name == nullptr || *name == '\0') return {TerminalKind::unnamed, true};
  int error = 0;
  // No descriptor: the entry is only read, nothing reaches a terminal. 0 is success.
  if (setupterm(name, -1, &error) != 0) {
    return {error == -1 ? TerminalKind::drivable : TerminalKind::unable, true};
  }
  const char* move = tigetstr("cup");
  bool addresses_cursor = move != nullptr && move != reinterpret_cast<const char*>(-1);
  bool erases_in_background = tigetflag("bce") > 0;
  // Frees the entry just read; it fails only when there is none.
  del_curterm(cur_term);
  return {addresses_cursor ? TerminalKind::drivable : TerminalKind::unable, erases_in_background};
}

}  // namespace console
