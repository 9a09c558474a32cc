#include "shell/title_screen.h"

#include "console/console.h"

namespace shell {
namespace {

constexpr int kTitleColumn = 15;
constexpr int kHoldSeconds = 5;

}  // namespace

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

void show_title_screen() {
  // Not cleared first: whatever the terminal shows stays around the frame.
  platform::set_text_colour(10);
  for (int row = 1; row <= kTitleRowCount; ++row) {
    platform::move_cursor(kTitleColumn, row);
    platform::console_write("%s", kTitleRows[row - 1]);
  }
  platform::sleep_seconds(kHoldSeconds);
  platform::clear_screen();
}

}  // namespace shell
