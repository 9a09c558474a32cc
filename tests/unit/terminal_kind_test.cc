#include "platform/terminal_kind.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

struct KindCase {
  const char* name;
  TerminalKind kind;
};

// Read from this machine's terminfo entries: the terminals the program meets, and those it cannot
// drive.
TEST(TerminalKind, OnlyATerminalThatCanAddressTheCursorIsDriven) {
  const KindCase cases[] = {
      {"xterm-256color", TerminalKind::drivable},
      {"xterm", TerminalKind::drivable},
      {"linux", TerminalKind::drivable},
      {"screen", TerminalKind::drivable},
      {"tmux-256color", TerminalKind::drivable},
      {"vt100", TerminalKind::drivable},
      {"dumb", TerminalKind::unable},
      {"no-such-terminal", TerminalKind::unable},
      {"", TerminalKind::unnamed},
      {nullptr, TerminalKind::unnamed},
  };
  for (const KindCase& c : cases) {
    EXPECT_EQ(kind_of_terminal(c.name), c.kind) << (c.name ? c.name : "(unset)");
  }
}

}  // namespace
}  // namespace platform
