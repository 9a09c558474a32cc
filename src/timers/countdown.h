// Menu choice 4: a countdown in whole seconds that rings an alarm.
#pragma once

#include "streams/context.h"

namespace timers {

void run_countdown(platform::Context& io);

}  // namespace timers
