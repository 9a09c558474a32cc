#include <cstdlib>

#include "process/program_end.h"
#include "shell/main_menu.h"

int main() {
  // NO_COLOR set and not empty asks for no colours at all.
  const char* no_colour = std::getenv("NO_COLOR");
  shell::StartUp start;
  start.terminal_name = std::getenv("TERM");
  start.colours = no_colour == nullptr || *no_colour == '\0';
  try {
    shell::run_program(start);
  } catch (const platform::ProgramEnd& end) {
    // Everything is destroyed by now: temporaries removed, the terminal as it was found.
    end.finish();
  }
}
