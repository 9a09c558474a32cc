// The stopwatch's arithmetic on the console's 32-bit millisecond tick.
#pragma once

#include <cstdint>

namespace timers {

// Seconds between two readings of the tick, across a wrap too.
double elapsed_seconds(int32_t start_tick, int32_t stop_tick);

}  // namespace timers
