#include "timers/deadline.h"

namespace timers {

int64_t deadline_ms(int64_t start_ms, int64_t seconds_passed) {
  return start_ms + seconds_passed * 1000;
}

double elapsed_seconds(int32_t start_tick, int32_t stop_tick) {
  uint32_t difference = static_cast<uint32_t>(stop_tick) - static_cast<uint32_t>(start_tick);
  return static_cast<int32_t>(difference) * 0.001;
}

}  // namespace timers
