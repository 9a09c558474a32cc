// Menu choice 3: the time between two key presses.
#pragma once

#include "streams/context.h"

namespace timers {

void run_stopwatch(platform::Context& io);

}  // namespace timers
