// The composition root: the terminal, the console over it, standard input and output, and the
// context every dialogue is given.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "console/console.h"
#include "console/terminal_session.h"
#include "process/program_end.h"
#include "process/standard_descriptors.h"
#include "shell/command_line.h"
#include "shell/main_menu.h"
#include "sound/sound.h"
#include "streams/byte_streams.h"
#include "streams/context.h"
#include "streams/text_streams.h"

namespace {

// One line on standard error, as there is no screen to say it on.
[[noreturn]] void no_session(const platform::SessionFailure& failure) {
  if (failure.step == platform::SessionFailure::Step::no_terminal) {
    std::fputs("marrowtindale: serve un terminale, ma /dev/tty non si apre\n", stderr);
  } else {
    bool full = failure.error == EMFILE || failure.error == ENFILE;
    std::fprintf(stderr, "marrowtindale: non riesco a preparare i segnali: %s\n",
                 full ? "troppi file aperti"
                      : ("errore di sistema numero " + std::to_string(failure.error)).c_str());
  }
  throw platform::ProgramEnd::with_status(2);
}

[[noreturn]] void run_program() {
  platform::SessionFailure failure;
  std::unique_ptr<platform::TerminalSession> session = platform::TerminalSession::open(failure);
  if (!session) no_session(failure);
  platform::Console console(*session);
  platform::DescriptorSource input(STDIN_FILENO, console.loop);
  platform::DescriptorSink output(STDOUT_FILENO, console.loop);
  platform::StandardStreams streams(console.screen, console.keys, console.loop,
                                    isatty(STDIN_FILENO) ? nullptr : &input,
                                    isatty(STDOUT_FILENO) ? nullptr : &output);
  platform::Context io{console.screen, console.keys, console.loop,
                       console.bell,   streams,      platform::sound::connect_to_server};
  shell::run_session(io);
}

}  // namespace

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
    run_program();
  } catch (const platform::ProgramEnd& end) {
    // Everything is destroyed by now: temporaries removed, the terminal as it was found.
    end.finish();
  }
}
