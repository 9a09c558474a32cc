// The framed title screen shown at start-up.
#pragma once

#include "dialogue/context.h"

namespace shell {

constexpr int kTitleRowCount = 24;
extern const char* const kTitleRows[kTitleRowCount];  // rows 1 to 24, each 52 wide

void show_title_screen(dialogue::Context& io);

}  // namespace shell
