#include "console/terminal_type.h"

#include <gtest/gtest.h>

namespace console {
namespace {

struct TypeCase {
  const char* name;
  TerminalKind kind;
  bool erases_in_background;  // for a terminal that is driven
};

// Read from this machine's terminfo entries: the terminals the program meets, and those it cannot
// drive.
TEST(TerminalType, OnlyATerminalThatCanAddressTheCursorIsDriven) {
  const TypeCase cases[] = {
      {"xterm-256color", TerminalKind::drivable, true},
      {"xterm", TerminalKind::drivable, true},
      {"linux", TerminalKind::drivable, true},
      {"screen", TerminalKind::drivable, false},
      {"tmux-256color", TerminalKind::drivable, false},
      {"vt100", TerminalKind::drivable, false},
      {"dumb", TerminalKind::unable, false},
      {"no-such-terminal", TerminalKind::unable, false},
      {"", TerminalKind::unnamed, false},
      {nullptr, TerminalKind::unnamed, false},
  };
  for (const TypeCase& c : cases) {
    TerminalType type = read_terminal_type(c.name);
    const char* name = c.name ? c.name : "(unset)";
    EXPECT_EQ(type.kind, c.kind) << name;
    if (c.kind == TerminalKind::drivable) {
      EXPECT_EQ(type.erases_in_background, c.erases_in_background) << name;
    }
  }
}

}  // namespace
}  // namespace console
