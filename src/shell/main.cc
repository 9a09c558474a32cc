#include "process/program_end.h"
#include "shell/main_menu.h"

int main() {
  try {
    shell::run_program();
  } catch (const platform::ProgramEnd& end) {
    // Everything is destroyed by now: temporaries removed, the terminal as it was found.
    end.finish();
  }
}
