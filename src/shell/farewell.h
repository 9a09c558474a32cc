// The farewell screen, the program's only way to end by itself.
#pragma once

#include "dialogue/context.h"

namespace shell {

[[noreturn]] void run_farewell(dialogue::Context& io);

}  // namespace shell
