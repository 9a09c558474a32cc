/*
 * Times the gap between two keys by reading the loop's tick right after each one, then shows
 * elapsed_seconds() of the two readings.
 */
#include "timers/stopwatch.h"

#include "dialogue/key_wait.h"
#include "engine/format.h"
#include "timers/tick.h"

namespace timers {

void run_stopwatch(dialogue::Context& io) {
  io.screen.clear_screen();
  io.streams.print("\n Benvenuto nella sezione crono , qua potrai cronometrarti e verificare");
  io.streams.print("\n la precisione del tuo pc , per far partire e stoppare il cronometro ");
  io.streams.print("\n basta cliccare invio :");
  dialogue::read_key(io);
  int32_t start = io.loop.elapsed_ms();
  dialogue::read_key(io);
  int32_t stop = io.loop.elapsed_ms();
  io.screen.move_cursor(28, 10);
  io.screen.set_text_colour(10);
  io.screen.write_text(engine::format("Hai cronometrato %f secondi", elapsed_seconds(start, stop)));
  // Holds the result on the screen until a key, before control goes back to the caller.
  dialogue::read_key(io);
}

}  // namespace timers
