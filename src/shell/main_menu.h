// The program's entry and its main loop.
#pragma once

namespace shell {

[[noreturn]] void run_program();
[[noreturn]] void run_main_menu();

}  // namespace shell
