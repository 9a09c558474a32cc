/*
 * Paints a fixed frame from the top row down, holds it for five seconds and clears the screen.
 * run_session calls it once, before the menu.
 */
#include "shell/title_screen.h"

#include <cstdint>

namespace shell {
namespace {

// A frame 52 wide centred in 80 columns leaves 14 free on each side, so it spans columns 15 to 66.
constexpr int kTitleColumn = 15;
constexpr int64_t kHoldMs = 5000;

}  // namespace

// Stays outside the unnamed namespace because the header declares it extern. A string too many
// fails to compile, but one too few leaves a null pointer at the end, which the drawing loop would
// pass to write_text.
const char* const kTitleRows[kTitleRowCount] = {
    "----------------------------------------------------",
    "!  ______________________________________________  !",
    "! /                                             /| !",
    "!/_____________________________________________/ | !",
    "!|  _   _   _   _   _   _   _   _   _   _   _  | | !",
    "!| |_| |_| |_| |_| |_| |_| |_| |_| |_| |_| |_| | / !",
    "!|_____________________________________________|/  !",
    "!                                                  !",
    "!                                                  !",
    "!                                                  !",
    "!                                                  !",
    "!               Dorlanthe Present                  !",
    "!                                                  !",
    "!             The Marrowtindale 3.0                !",
    "!                                                  !",
    "!  Thanks to: Kestrel, Bruma, Zaffo, Nottola,      !",
    "!             Ginepro, Ruggine, Pavesa, Sbirulo,   !",
    "!             Tarassaco, Mirtillo, Fuliggine,      !",
    "!             Brezza, Vischio e Ortica             !",
    "!                                                  !",
    "!                                                  !",
    "!   Codice, disegni e prove: Dorlanthe             !",
    "!   Fatto per gli amici, senza garanzia alcuna     !",
    "!__________________________________________________!"};

void show_title_screen(dialogue::Context& io) {
  // Not cleared first: whatever the terminal shows stays around the frame.
  io.screen.set_text_colour(10);
  // Screen rows count from 1 and the table from 0, so row 24 shows kTitleRows[23].
  for (int row = 1; row <= kTitleRowCount; ++row) {
    io.screen.move_cursor(kTitleColumn, row);
    io.screen.write_text(kTitleRows[row - 1]);
  }
  // The deadline is taken after drawing: if now_ms gives 2000 here, the frame stays until 7000.
  io.loop.sleep_until(io.loop.now_ms() + kHoldMs);
  io.screen.clear_screen();
}

}  // namespace shell
