// The composition root: the terminal, the console over it, standard input and output, and the
// context every dialogue is given.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "console/console.h"
#include "console/terminal_session.h"
#include "console/terminal_type.h"
#include "dialogue/context.h"
#include "process/memory_room.h"
#include "process/outcome.h"
#include "process/program_end.h"
#include "process/standard_descriptors.h"
#include "shell/command_line.h"
#include "shell/main_menu.h"
#include "sound/sound.h"
#include "streams/byte_streams.h"
#include "streams/text_streams.h"

namespace {

// What the program takes from its environment, read once at start-up.
struct StartUp {
  const char* terminal_name = nullptr;  // TERM
  bool colours = true;                  // false under NO_COLOR
};

// Nothing has reached the terminal yet: the one line goes to standard error.
[[noreturn]] void refuse_to_start(const std::string& reason) {
  std::fprintf(stderr, "marrowtindale: %s\n", reason.c_str());
  throw process::ProgramEnd::with_status(2);
}

// Said without allocating, as memory is what is missing.
constexpr const char* kNoMemory = "marrowtindale: memoria insufficiente\n";

// What reading the terminfo entry and the rest of start-up take, with room to spare. The
// terminfo library crashes instead of failing when it runs out, so the room is asked for first.
constexpr size_t kStartUpMemory = 512 << 10;

// The name as it may be shown: a byte that could drive the terminal is a question mark.
std::string printable(const char* name) {
  std::string shown(name);
  for (char& c : shown) {
    if (c < 0x20 || c > 0x7E) c = '?';
  }
  return shown;
}

console::TerminalType check_terminal_type(const char* name) {
  constexpr const char* kNeeded =
      "serve un terminale che sappia spostare il cursore (xterm, linux, screen, tmux...)";
  console::TerminalType type = console::read_terminal_type(name);
  switch (type.kind) {
    case console::TerminalKind::drivable:
      break;
    case console::TerminalKind::unnamed:
      refuse_to_start(std::string(kNeeded) + ", ma TERM non è impostato");
    case console::TerminalKind::unknown:
      refuse_to_start(std::string(kNeeded) + ", ma TERM=" + printable(name) +
                      " è un terminale sconosciuto");
    case console::TerminalKind::unable:
      refuse_to_start(std::string(kNeeded) + ", ma TERM=" + printable(name) + " non lo è");
    case console::TerminalKind::foreign:
      refuse_to_start(std::string(kNeeded) + ", ma TERM=" + printable(name) +
                      " non usa le sequenze ANSI che il programma scrive");
  }
  return type;
}

[[noreturn]] void no_session(const process::Outcome& failure) {
  if (failure.step() == console::kOpenTerminalStep) {
    refuse_to_start("serve un terminale, ma /dev/tty non si apre");
  }
  bool full = failure.error() == EMFILE || failure.error() == ENFILE;
  refuse_to_start(std::string("non riesco a preparare i segnali: ") +
                  (full ? "troppi file aperti"
                        : "errore di sistema numero " + std::to_string(failure.error())));
}

[[noreturn]] void run_program(const StartUp& start) {
  console::TerminalType type = check_terminal_type(start.terminal_name);
  process::Result<std::unique_ptr<console::TerminalSession>> opened =
      console::TerminalSession::open();
  if (!opened.ok()) no_session(opened.outcome);
  std::unique_ptr<console::TerminalSession> session = std::move(opened.value);
  console::Console console(*session, {start.colours, type.erases_in_background});
  streams::DescriptorSource input(STDIN_FILENO, console.loop);
  streams::DescriptorSink output(STDOUT_FILENO, console.loop);
  streams::StandardStreams streams(console.screen, console.keys, console.loop,
                                   isatty(STDIN_FILENO) ? nullptr : &input,
                                   isatty(STDOUT_FILENO) ? nullptr : &output);
  sound::Server alarm_server(sound::connect_to_server, sound::system_runtime());
  dialogue::Context io{console.screen, console.keys, console.loop,
                       console.bell,   streams,      alarm_server};
  shell::run_session(io);
}

}  // namespace

int main(int argc, char** argv) {
  if (!process::open_missing_standard_descriptors().ok()) {
    std::fputs("marrowtindale: un descrittore standard è chiuso, e /dev/null non si apre\n",
               stderr);
    return 2;
  }
  if (std::optional<int> status = shell::answer_command_line(argc, argv, stdout, stderr)) {
    return *status;
  }
  // Refused here, before anything is thrown: short of memory even a throw may fail.
  if (!process::check_memory_room(kStartUpMemory).ok()) {
    std::fputs(kNoMemory, stderr);
    return 2;
  }
  // NO_COLOR set and not empty asks for no colours at all.
  const char* no_colour = std::getenv("NO_COLOR");
  StartUp start;
  start.terminal_name = std::getenv("TERM");
  start.colours = no_colour == nullptr || *no_colour == '\0';
  try {
    run_program(start);
  } catch (const process::ProgramEnd& end) {
    // Everything is destroyed by now: temporaries removed, the terminal as it was found.
    end.finish();
  } catch (const std::bad_alloc&) {
    // At start-up, or anywhere file work does not catch it: the terminal is as it was found.
    std::fputs(kNoMemory, stderr);
    return 2;
  }
}
