// When each second of the countdown falls, counted from the start so that errors never add up.
#pragma once

#include <cstdint>

namespace timers {

int64_t deadline_ms(int64_t start_ms, int64_t seconds_passed);

// Seconds between two readings of the 32-bit millisecond tick, across a wrap too.
double elapsed_seconds(int32_t start_tick, int32_t stop_tick);

}  // namespace timers
