// The farewell screen, the program's only way to end by itself.
#pragma once

#include "streams/context.h"

namespace shell {

[[noreturn]] void run_farewell(platform::Context& io);

}  // namespace shell
