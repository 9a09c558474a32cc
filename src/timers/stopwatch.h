// Menu choice 3: the time between two key presses.
#pragma once

#include "dialogue/context.h"

namespace timers {

void run_stopwatch(dialogue::Context& io);

}  // namespace timers
