// The program's entry and its main loop.
#pragma once

namespace shell {

// What the program takes from its environment, read once at start-up.
struct StartUp {
  const char* terminal_name = nullptr;  // TERM
  bool colours = true;                  // false under NO_COLOR
};

[[noreturn]] void run_program(const StartUp& start);
[[noreturn]] void run_main_menu();

}  // namespace shell
