// A progress line for file work that takes long enough for a person to wonder.
#pragma once

#include <cstdint>
#include <string>

#include "console/event_loop.h"
#include "console/screen.h"

namespace cipher {

// Drawn on the screen's bottom row, timed by the loop's clock.
class Progress {
 public:
  Progress(console::Screen& screen, console::EventLoop& clock, const char* label, uint64_t total);
  ~Progress();  // removes the line if it was shown
  void update(uint64_t done);

 private:
  console::Screen& screen_;
  console::EventLoop& clock_;
  const char* label_;
  uint64_t total_;
  int64_t start_ms_;
  int64_t last_draw_ms_ = 0;
  bool shown_ = false;
};

// The line itself, e.g. " Codifica: 45% - 460.0 MiB di 1.0 GiB - 312.5 MiB/s". Pure.
std::string progress_text(const char* label, uint64_t done, uint64_t total, int64_t elapsed_ms);

}  // namespace cipher
