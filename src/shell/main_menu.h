// The program's main loop.
#pragma once

#include "streams/context.h"

namespace shell {

[[noreturn]] void run_main_menu(platform::Context& io);

}  // namespace shell
