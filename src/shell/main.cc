#include <cstdio>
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
  try {
    shell::run_program();
  } catch (const platform::ProgramEnd& end) {
    // Everything is destroyed by now: temporaries removed, the terminal as it was found.
    end.finish();
  }
}
