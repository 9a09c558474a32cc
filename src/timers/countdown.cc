#include "timers/countdown.h"

#include <cstdint>
#include <cstdio>

#include "dialogue/key_wait.h"
#include "engine/format.h"
#include "timers/deadline.h"

namespace timers {
namespace {

constexpr int kAlarmBeeps = 6;

}  // namespace

void run_countdown(dialogue::Context& io) {
  int32_t seconds = 0;
  io.screen.clear_screen();
  io.screen.move_cursor(1, 10);
  io.screen.write_text(" mmh bello sto programma cia pure il conto alla rovescia :)");
  io.streams.print("\n\n Inserisci in secondi interi il tempo che deve passare : ");
  io.streams.read_number(seconds);
  io.streams.print("\n Premi ora invio per attivare il conto alla rovescia ...");
  dialogue::read_key(io);
  // Nothing to count; this also keeps the lowest 32-bit number from wrapping at seconds - 1.
  if (seconds <= 0) return;
  console::AlarmSound sound(io.bell, io.alarm_server);
  int64_t start = io.loop.now_ms();
  int previous_width = 0;
  for (int32_t left = seconds - 1; left >= 0; --left) {
    io.loop.sleep_until(deadline_ms(start, int64_t{seconds} - left));
    io.screen.set_text_colour(7);
    io.screen.move_cursor(2, 20);
    char line[64];
    int width = std::snprintf(line, sizeof line, "Mancano %d secondi allo scadere del tempo", left);
    // Padded to the previous line's width, so a shorter line leaves nothing of a longer one.
    io.screen.write_text(engine::format("%-*s", previous_width, line));
    previous_width = width;
    if (left == 0) {
      io.screen.move_cursor(2, 22);
      for (int beep = 0; beep < kAlarmBeeps; ++beep) io.bell.ring();
      // The words follow the beeps as they are heard, not as they are asked for.
      sound.wait_for_tones();
      io.screen.write_text("E' scaduto il tempo");
      dialogue::read_key(io);
    }
  }
}

}  // namespace timers
