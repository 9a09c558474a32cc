#include "console/bell.h"

#include <algorithm>

namespace console {
namespace {

// A beep's tone and the silence after it.
constexpr int64_t kBellGapMs = 150;
// A sound server that has not answered by then is not waited for.
constexpr int kSoundConnectLimitMs = 200;
// How long the words after the tones may wait for them, and how often they look.
constexpr int64_t kTonesWaitMs = 1000;
constexpr int64_t kTonesLookMs = 10;

}  // namespace

Bell::Bell(EventLoop& loop, Screen& screen)
    : loop_(loop), screen_(screen), last_ring_ms_(loop.now_ms() - kBellGapMs) {}

// The terminal's bell still rings with each tone: it is what sets an urgency hint or flashes.
void Bell::ring() {
  ring_terminal();
  if (beep_line_) beep_line_->request_beep();
}

void Bell::ring_if_quiet() {
  if (loop_.now_ms() - last_ring_ms_ >= kBellGapMs) ring_terminal();
}

void Bell::ring_terminal() {
  screen_.flush();
  int64_t now = loop_.now_ms();
  if (now - last_ring_ms_ < kBellGapMs) {
    loop_.sleep_until(last_ring_ms_ + kBellGapMs);
    now = loop_.now_ms();
  }
  screen_.ring_terminal_bell();
  last_ring_ms_ = now;
}

AlarmSound::AlarmSound(Bell& bell, sound::Server& server) : bell_(bell) {
  bell_.beep_line_ = std::make_unique<sound::BeepLine>(server, kSoundConnectLimitMs);
}

void AlarmSound::wait_for_tones() {
  EventLoop& loop = bell_.loop_;
  const int64_t limit = loop.now_ms() + kTonesWaitMs;
  while (!bell_.beep_line_->beeps_heard() && loop.now_ms() < limit) {
    loop.sleep_until(std::min(limit, loop.now_ms() + kTonesLookMs));
  }
}

AlarmSound::~AlarmSound() {
  bell_.beep_line_.reset();
}

}  // namespace console
