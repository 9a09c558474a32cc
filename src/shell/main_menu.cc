#include "shell/main_menu.h"

#include <cstdint>
#include <cstdio>
#include <optional>

#include "cipher/decoder.h"
#include "cipher/encoder.h"
#include "console/console.h"
#include "console/terminal_session.h"
#include "process/program_end.h"
#include "shell/farewell.h"
#include "shell/title_screen.h"
#include "streams/text_streams.h"
#include "timers/countdown.h"
#include "timers/stopwatch.h"

namespace shell {
namespace {

constexpr int kMenuColumn = 35;
constexpr const char* kMenuRows[] = {"Segli cosa cazzo fare",  "1. Codifica",
                                     "2. DeCodifica",          "3. Cronometro",
                                     "4. Conto Alla Rovescia", "5. Esci"};
constexpr int kFirstMenuRow = 12;

void draw_menu() {
  platform::clear_screen();
  platform::set_text_colour(10);
  int row = kFirstMenuRow;
  for (const char* text : kMenuRows) {
    platform::move_cursor(kMenuColumn, row++);
    platform::console_write("%s", text);
  }
  platform::print("\n Scrivi il numero : ");
}

}  // namespace

void run_program() {
  std::optional<platform::TerminalSession> session;
  try {
    session.emplace();
  } catch (const platform::NoTerminal&) {
    std::fputs("marrowtindale: serve un terminale, ma /dev/tty non si apre\n", stderr);
    throw platform::ProgramEnd::with_status(2);
  }
  platform::Console console(*session);
  platform::StandardStreams streams(console);
  try {
    show_title_screen();
    run_main_menu();
  } catch (const platform::ProgramEnd& end) {
    // At a normal end what standard output holds is written out; a signal drops it.
    if (!end.by_signal()) streams.flush_output();
    throw;
  }
}

void run_main_menu() {
  for (;;) {
    // A typed answer that is not a number leaves the choice at 1.
    int32_t choice = 1;
    draw_menu();
    platform::read_number(choice);
    switch (choice) {
      case 1:
        cipher::run_encoder();
        break;
      case 2:
        cipher::run_decoder();
        break;
      case 3:
        timers::run_stopwatch();
        break;
      case 4:
        timers::run_countdown();
        break;
      case 5:
        run_farewell();
      default:
        break;
    }
  }
}

}  // namespace shell
