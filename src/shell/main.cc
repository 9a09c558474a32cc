#include <cstdio>
#include <cstdlib>
#include <optional>

#include "process/program_end.h"
#include "process/standard_descriptors.h"
#include "shell/command_line.h"
#include "shell/main_menu.h"

int main(int argc, char** argv) {
  if (!platform::open_missing_standard_descriptors()) {
    std::fputs("marrowtindale: un descrittore standard è chiuso, e /dev/null non si apre\n",
               stderr);
    return 2;
  }
  if (std::optional<int> status = shell::answer_command_line(argc, argv, stdout, stderr)) {
    return *status;
  }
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
