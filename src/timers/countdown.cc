#include "timers/countdown.h"

#include <cstdint>
#include <cstdio>

#include "console/console.h"
#include "streams/text_streams.h"
#include "timers/deadline.h"

namespace timers {

void run_countdown() {
  int32_t seconds = 0;
  platform::clear_screen();
  platform::move_cursor(1, 10);
  platform::console_write(" mmh bello sto programma cia pure il conto alla rovescia :)");
  platform::print("\n\n Inserisci in secondi interi il tempo che deve passare : ");
  platform::read_number(seconds);
  platform::print("\n Premi ora invio per attivare il conto alla rovescia ...");
  platform::read_key();
  // Nothing to count; this also keeps the lowest 32-bit number from wrapping at seconds - 1.
  if (seconds <= 0) return;
  platform::prepare_sound();
  int64_t start = platform::monotonic_ms();
  int previous_width = 0;
  for (int32_t left = seconds - 1; left >= 0; --left) {
    platform::sleep_until_ms(deadline_ms(start, int64_t{seconds} - left));
    platform::set_text_colour(7);
    platform::move_cursor(2, 20);
    char line[64];
    int width = std::snprintf(line, sizeof line, "Mancano %d secondi allo scadere del tempo", left);
    // Padded to the previous line's width, so a shorter line leaves nothing of a longer one.
    platform::console_write("%-*s", previous_width, line);
    previous_width = width;
    if (left == 0) {
      platform::move_cursor(2, 22);
      platform::console_write("\a\a\a\a\a\aE' scaduto il tempo");
      platform::read_key();
    }
  }
  platform::release_sound();
}

}  // namespace timers
