// Menu choice 4: a countdown in whole seconds that rings an alarm.
#pragma once

namespace timers {

void run_countdown();

}  // namespace timers
