// The program's main loop, and the whole session around it.
#pragma once

#include "dialogue/context.h"

namespace shell {

// The title, then the menu until the program ends. At a normal end what standard output holds
// is written out; output that could not be written ends the program with status 1, said on the
// terminal.
[[noreturn]] void run_session(dialogue::Context& io);

[[noreturn]] void run_main_menu(dialogue::Context& io);

}  // namespace shell
