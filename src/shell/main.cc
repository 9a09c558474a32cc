// The composition root: the terminal, the console over it, standard input and output, and the
// context every dialogue is given.
#include <unistd.h>

#include <cstdio>
#include <optional>

#include "console/console.h"
#include "console/terminal_session.h"
#include "process/program_end.h"
#include "shell/main_menu.h"
#include "sound/sound.h"
#include "streams/byte_streams.h"
#include "streams/context.h"
#include "streams/text_streams.h"

namespace {

[[noreturn]] void run_program() {
  std::optional<platform::TerminalSession> session;
  try {
    session.emplace();
  } catch (const platform::NoTerminal&) {
    std::fputs("marrowtindale: serve un terminale, ma /dev/tty non si apre\n", stderr);
    throw platform::ProgramEnd::with_status(2);
  }
  platform::Console console(*session);
  platform::DescriptorSource input(STDIN_FILENO, console.loop);
  platform::DescriptorSink output(STDOUT_FILENO, console.loop);
  platform::StandardStreams streams(console.screen, console.keys,
                                    isatty(STDIN_FILENO) ? nullptr : &input,
                                    isatty(STDOUT_FILENO) ? nullptr : &output);
  platform::Context io{console.screen, console.keys, console.loop,
                       console.bell,   streams,      platform::sound::connect_to_server};
  shell::run_session(io);
}

}  // namespace

int main() {
  try {
    run_program();
  } catch (const platform::ProgramEnd& end) {
    // Everything is destroyed by now: temporaries removed, the terminal as it was found.
    end.finish();
  }
}
