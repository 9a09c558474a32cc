// Menu choice 3: the time between two key presses.
#pragma once

namespace timers {

void run_stopwatch();

}  // namespace timers
