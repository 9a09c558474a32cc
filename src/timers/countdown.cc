#include "timers/countdown.h"

#include <cstdint>
#include <cstdio>

#include "engine/format.h"
#include "timers/deadline.h"

namespace timers {

void run_countdown(platform::Context& io) {
  int32_t seconds = 0;
  io.console.clear_screen();
  io.console.move_cursor(1, 10);
  io.console.write_text(" mmh bello sto programma cia pure il conto alla rovescia :)");
  io.streams.print("\n\n Inserisci in secondi interi il tempo che deve passare : ");
  io.streams.read_number(seconds);
  io.streams.print("\n Premi ora invio per attivare il conto alla rovescia ...");
  io.console.read_key();
  // Nothing to count; this also keeps the lowest 32-bit number from wrapping at seconds - 1.
  if (seconds <= 0) return;
  platform::AlarmSound sound(io.console, io.alarm_server);
  int64_t start = io.console.now_ms();
  int previous_width = 0;
  for (int32_t left = seconds - 1; left >= 0; --left) {
    io.console.sleep_until(deadline_ms(start, int64_t{seconds} - left));
    io.console.set_text_colour(7);
    io.console.move_cursor(2, 20);
    char line[64];
    int width = std::snprintf(line, sizeof line, "Mancano %d secondi allo scadere del tempo", left);
    // Padded to the previous line's width, so a shorter line leaves nothing of a longer one.
    io.console.write_text(platform::format("%-*s", previous_width, line));
    previous_width = width;
    if (left == 0) {
      io.console.move_cursor(2, 22);
      io.console.write_text("\a\a\a\a\a\aE' scaduto il tempo");
      io.console.read_key();
    }
  }
}

}  // namespace timers
