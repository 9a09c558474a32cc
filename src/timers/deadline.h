// When each second of the countdown falls, counted from the start so that errors never add up.
#pragma once

#include <cstdint>

namespace timers {

int64_t deadline_ms(int64_t start_ms, int64_t seconds_passed);

}  // namespace timers
