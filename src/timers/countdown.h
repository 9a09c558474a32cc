// Menu choice 4: a countdown in whole seconds that rings an alarm.
#pragma once

#include "dialogue/context.h"

namespace timers {

void run_countdown(dialogue::Context& io);

}  // namespace timers
