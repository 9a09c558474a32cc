#include "timers/stopwatch.h"

#include "console/console.h"
#include "streams/text_streams.h"
#include "timers/deadline.h"

namespace timers {

void run_stopwatch() {
  platform::clear_screen();
  platform::print("\n Benvenuto nella sezione crono , qua potrai cronometrarti e verificare");
  platform::print("\n la precisione del tuo pc , per far partire e stoppare il cronometro ");
  platform::print("\n basta cliccare invio :");
  platform::read_key();
  int32_t start = platform::elapsed_ms();
  platform::read_key();
  int32_t stop = platform::elapsed_ms();
  platform::move_cursor(28, 10);
  platform::set_text_colour(10);
  platform::console_write("Hai cronometrato %f secondi", elapsed_seconds(start, stop));
  platform::read_key();
}

}  // namespace timers
