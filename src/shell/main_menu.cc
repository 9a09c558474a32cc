#include "shell/main_menu.h"

#include <cstdint>

#include "cipher/decoder.h"
#include "cipher/encoder.h"
#include "cipher/work_report.h"
#include "dialogue/key_wait.h"
#include "process/program_end.h"
#include "shell/farewell.h"
#include "shell/title_screen.h"
#include "timers/countdown.h"
#include "timers/stopwatch.h"

namespace shell {
namespace {

constexpr int kMenuColumn = 35;
constexpr const char* kMenuRows[] = {"Segli cosa cazzo fare",  "1. Codifica",
                                     "2. DeCodifica",          "3. Cronometro",
                                     "4. Conto Alla Rovescia", "5. Esci"};
constexpr int kFirstMenuRow = 12;

void draw_menu(dialogue::Context& io) {
  io.screen.clear_screen();
  io.screen.set_text_colour(10);
  int row = kFirstMenuRow;
  for (const char* text : kMenuRows) {
    io.screen.move_cursor(kMenuColumn, row++);
    io.screen.write_text(text);
  }
  io.streams.print("\n Scrivi il numero : ");
}

// A failure of standard output ends the program with status 1; it is told here only if no
// dialogue told it before. So does a failed read of standard input, which ended the program.
void finish_streams(dialogue::Context& io) {
  bool output_ok = io.streams.flush_output().ok();
  if (!output_ok) dialogue::tell_output_failure(io);
  bool input_ok = io.streams.input_failure().ok();
  if (!input_ok) dialogue::tell_input_failure(io);
  if (output_ok && input_ok) return;
  io.screen.flush();
  io.loop.end_program(1);
}

}  // namespace

void run_session(dialogue::Context& io) {
  try {
    show_title_screen(io);
    run_main_menu(io);
  } catch (const process::ProgramEnd& end) {
    // A signal drops what standard output still holds.
    if (!end.by_signal()) finish_streams(io);
    throw;
  }
}

void run_main_menu(dialogue::Context& io) {
  for (;;) {
    // A typed answer that is not a number leaves the choice at 1.
    int32_t choice = 1;
    draw_menu(io);
    // What the last dialogue wrote is out before the menu waits, and a failure is told now.
    dialogue::deliver_output(io);
    io.streams.read_number(choice);
    switch (choice) {
      case 1:
        cipher::run_encoder(io);
        break;
      case 2:
        cipher::run_decoder(io);
        break;
      case 3:
        timers::run_stopwatch(io);
        break;
      case 4:
        timers::run_countdown(io);
        break;
      case 5:
        run_farewell(io);
      default:
        break;
    }
  }
}

}  // namespace shell
