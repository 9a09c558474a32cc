/*
 * Subtracts unsigned, where a wrap is harmless: 2147483647 to -2147483648 gives 0.001.
 */
#include "timers/tick.h"

namespace timers {

double elapsed_seconds(int32_t start_tick, int32_t stop_tick) {
  uint32_t difference = static_cast<uint32_t>(stop_tick) - static_cast<uint32_t>(start_tick);
  return static_cast<int32_t>(difference) * 0.001;
}

}  // namespace timers
