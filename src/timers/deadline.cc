/*
 * Works in 64-bit milliseconds: start 5000 and 3 seconds give 8000.
 */
#include "timers/deadline.h"

namespace timers {

int64_t deadline_ms(int64_t start_ms, int64_t seconds_passed) {
  return start_ms + seconds_passed * 1000;
}

}  // namespace timers
