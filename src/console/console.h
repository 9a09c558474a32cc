// The text console over a terminal, in its parts: the screen at the top left (80x25), the event
// loop that waits and handles stops, resizes, signals and a lost terminal, the paced bell, and
// the keyboard. Everything drawn is sent before the program waits for anything.
#pragma once

#include "console/bell.h"
#include "console/event_loop.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/terminal_interface.h"

namespace console {

struct Console {
  explicit Console(TerminalInterface& terminal, engine::ScreenColours colours = {})
      : screen(terminal, colours),
        loop(terminal, screen),
        bell(loop, screen),
        keys(terminal, loop, screen, bell) {}
  // Leaves the screen: what is drawn written out, the terminal's colours, a fresh line.
  ~Console() { screen.leave(); }
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  Screen screen;
  EventLoop loop;
  Bell bell;
  Keyboard keys;
};

}  // namespace console
