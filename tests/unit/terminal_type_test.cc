/*
 * Checks how a terminal's name is sorted into a kind, whether a drivable one erases with the
 * background colour, and how delays are stripped from capability strings. Two tables of names go
 * through one shared helper: the first relies on the terminfo entries installed on the machine,
 * the second on entries compiled on the spot, which TERMINFO must point to before the lookups. The
 * padding test passes its strings straight in and needs no entry.
 */
#include "console/terminal_type.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/saved_env.h"
#include "support/temp_folder.h"

namespace console {
namespace {

struct TypeCase {
  const char* name;
  TerminalKind kind;
  bool erases_in_background;  // for a terminal that is driven
};

void expect_types(const TypeCase* begin, const TypeCase* end) {
  for (const TypeCase* c = begin; c != end; ++c) {
    TerminalType type = read_terminal_type(c->name);
    const char* name = c->name ? c->name : "(unset)";
    EXPECT_EQ(type.kind, c->kind) << name;
    // The flag is compared for drivable terminals alone, so the false in rows of other kinds is
    // filler and checks nothing.
    if (c->kind == TerminalKind::drivable) {
      EXPECT_EQ(type.erases_in_background, c->erases_in_background) << name;
    }
  }
}

// Read from this machine's terminfo entries (ncurses-term and kitty-terminfo hold the rarer
// ones): the terminals the program meets, and those it cannot drive. vt100's entry pads its
// sequences, screen and tmux set private modes in cnorm.
TEST(TerminalType, OnlyATerminalThatSpeaksTheAnsiSequencesWrittenIsDriven) {
  // The kinds that cannot be driven stay distinct: dumb has an entry but no cursor addressing,
  // no-such-terminal has no entry, and an empty name counts the same as a null one.
  const TypeCase cases[] = {
      {"xterm-256color", TerminalKind::drivable, true},
      {"xterm", TerminalKind::drivable, true},
      {"xterm-direct", TerminalKind::drivable, true},
      {"linux", TerminalKind::drivable, true},
      {"screen", TerminalKind::drivable, false},
      {"screen-256color", TerminalKind::drivable, false},
      {"tmux-256color", TerminalKind::drivable, false},
      {"vt100", TerminalKind::drivable, false},
      {"vte-256color", TerminalKind::drivable, true},
      {"xterm-kitty", TerminalKind::drivable, false},
      {"vt52", TerminalKind::foreign, false},
      {"hp2621", TerminalKind::foreign, false},
      {"adm3a", TerminalKind::foreign, false},
      {"tvi925", TerminalKind::foreign, false},
      {"wy50", TerminalKind::foreign, false},
      {"dumb", TerminalKind::unable, false},
      {"no-such-terminal", TerminalKind::unknown, false},
      {"", TerminalKind::unnamed, false},
      {nullptr, TerminalKind::unnamed, false},
  };
  expect_types(std::begin(cases), std::end(cases));
}

// Entries made for the case: ANSI but for one capability, or ANSI with the extras some
// emulators add.
TEST(TerminalType, EachSequenceWrittenMustBeTheAnsiOne) {
  testing_support::TempFolder folder;
  // Each variant takes the rest from ansi-base through use=, and what it states before that wins;
  // el@ cancels the inherited el. Without %i, zero-cup sends the top left corner as 0;0 where ANSI
  // has 1;1, and %c in char-cup sends a raw byte instead of decimal digits.
  folder.write("entries.src",
               "ansi-base|all the ANSI forms,\n\tcols#80, lines#24, clear=\\E[H\\E[J, "
               "cup=\\E[%i%p1%d;%p2%dH, el=\\E[K, ed=\\E[J,\n"
               "modes|ANSI with a private mode and padding in clear,\n"
               "\tclear=\\E[?1049h\\E[H\\E[2J$<20*/>, cnorm=\\E[?12l\\E[?25h, use=ansi-base,\n"
               "no-el|ANSI without a line erase,\n\tel@, use=ansi-base,\n"
               "other-el|a line erase of its own,\n\tel=\\EK, use=ansi-base,\n"
               "other-clear|a clear by form feed,\n\tclear=^L, use=ansi-base,\n"
               "zero-cup|cursor addressing from 0,\n\tcup=\\E[%p1%d;%p2%dH, use=ansi-base,\n"
               "char-cup|cursor addressing by characters,\n\tcup=\\E[%p1%c;%p2%cH, "
               "use=ansi-base,\n");
  std::string compile = "tic -x -o " + folder.path() + " " + folder.file("entries.src");
  ASSERT_EQ(std::system(compile.c_str()), 0) << compile;
  testing_support::SavedEnv terminfo("TERMINFO");
  // ncurses looks in TERMINFO first, so the names below resolve to the entries just compiled.
  ASSERT_EQ(setenv("TERMINFO", folder.path().c_str(), 1), 0);
  const TypeCase cases[] = {
      {"ansi-base", TerminalKind::drivable, false},  {"modes", TerminalKind::drivable, false},
      {"no-el", TerminalKind::foreign, false},       {"other-el", TerminalKind::foreign, false},
      {"other-clear", TerminalKind::foreign, false}, {"zero-cup", TerminalKind::foreign, false},
      {"char-cup", TerminalKind::foreign, false},
  };
  expect_types(std::begin(cases), std::end(cases));
}

TEST(TerminalType, PaddingIsTakenOut) {
  struct Case {
    const char* capability;
    const char* without;
  };
  const Case cases[] = {
      {"\x1b[K$<3>", "\x1b[K"},
      {"\x1b[H\x1b[J$<50>", "\x1b[H\x1b[J"},
      {"$<2.5*/>\x1b[J", "\x1b[J"},
      {"\x1b[K$<x>", "\x1b[K$<x>"},  // not a delay
      {"$<5", "$<5"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(without_padding(c.capability), c.without) << c.capability;
}

}  // namespace
}  // namespace console
