// The program's entry and its main loop.
#pragma once

#include "platform/screen_writer.h"

namespace shell {

// What the program takes from its environment, read once at start-up.
struct StartUp {
  const char* terminal_name = nullptr;  // TERM
  platform::Colours colours = platform::Colours::shown;
};

[[noreturn]] void run_program(const StartUp& start);
[[noreturn]] void run_main_menu();

}  // namespace shell
