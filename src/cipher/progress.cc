/*
 * Times long file work and draws one status line with percentage, amounts and average rate.
 * Nothing is drawn until kQuietMs has passed since construction, and draws are spaced by
 * kRedrawMs, so update can be called after each block without flooding the screen.
 */
#include "cipher/progress.h"

#include <cstdio>

namespace cipher {
namespace {

constexpr int64_t kQuietMs = 500;   // quick work shows no line at all
constexpr int64_t kRedrawMs = 250;  // a few times a second

// Divides by 1024 until the value fits its unit, stopping at TiB: 1536 becomes "1.5 KiB", 512
// stays "512 B".
std::string amount(double bytes) {
  static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  int unit = 0;
  while (bytes >= 1024 && unit < 4) {
    bytes /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, kUnits[unit]);
  return text;
}

}  // namespace

std::string progress_text(const char* label, uint64_t done, uint64_t total, int64_t elapsed_ms) {
  // An empty input counts as finished, which also avoids dividing by zero; an input that grew is
  // capped at 100. Integer division rounds down: 2 of 3 gives 66.
  int percent = total == 0 ? 100 : static_cast<int>(done >= total ? 100 : done * 100 / total);
  double rate =
      elapsed_ms > 0 ? static_cast<double>(done) * 1000.0 / static_cast<double>(elapsed_ms) : 0.0;
  char text[96];
  std::snprintf(text, sizeof text, " %s: %d%% - %s di %s - %s/s", label, percent,
                amount(static_cast<double>(done)).c_str(),
                amount(static_cast<double>(total)).c_str(), amount(rate).c_str());
  return text;
}

Progress::Progress(console::Screen& screen, console::EventLoop& clock, const char* label,
                   uint64_t total)
    : screen_(screen), clock_(clock), label_(label), total_(total), start_ms_(clock.now_ms()) {}

Progress::~Progress() {
  if (shown_) screen_.show_status_line("");
}

void Progress::update(uint64_t done) {
  int64_t now = clock_.now_ms();
  if (now - start_ms_ < kQuietMs || now - last_draw_ms_ < kRedrawMs) return;
  last_draw_ms_ = now;
  shown_ = true;
  screen_.show_status_line(progress_text(label_, done, total_, now - start_ms_));
}

}  // namespace cipher
