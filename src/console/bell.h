// The bell, paced: a tone's length and its silence apart, so beeps one after another are heard
// apart. While an AlarmSound lives, each ring also plays a tone through the sound server.
#pragma once

#include <cstdint>
#include <memory>

#include "console/event_loop.h"
#include "console/screen.h"
#include "sound/sound.h"

namespace console {

class Bell {
 public:
  Bell(EventLoop& loop, Screen& screen);
  Bell(const Bell&) = delete;
  Bell& operator=(const Bell&) = delete;

  // After what is drawn; waits (typed keys stay queued) while the last ring is within its gap.
  void ring();
  // The terminal's bell alone, and only when the last ring is past its gap: a flood of
  // refused keys must not queue up beeps.
  void ring_if_quiet();

 private:
  friend class AlarmSound;

  void ring_terminal();

  EventLoop& loop_;
  Screen& screen_;
  int64_t last_ring_ms_;
  std::unique_ptr<sound::BeepLine> beep_line_;  // while an alarm's beeps may sound as tones
};

// While it lives, each ring of the bell also plays a tone through the sound server, if it
// answers soon enough. Made at once; without a server the bell rings alone.
class AlarmSound {
 public:
  AlarmSound(Bell& bell, sound::Server& server);
  ~AlarmSound();
  AlarmSound(const AlarmSound&) = delete;
  AlarmSound& operator=(const AlarmSound&) = delete;

  // Waits, as the bell does, until the tones asked for have been heard: at once without a
  // server, and never more than a second with one that has stopped taking them.
  void wait_for_tones();

 private:
  Bell& bell_;
};

}  // namespace console
