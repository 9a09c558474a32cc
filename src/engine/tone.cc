/*
 * Builds one beep as a sine wave shaped by a fade at both ends, and hands out the strings that
 * retune a Linux console's bell.
 */
#include "engine/tone.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/escapes.h"

namespace engine {
namespace {

// 48 samples per millisecond times 100 gives 4800; dividing first would lose samples at a rate not
// divisible by 1000.
constexpr int kToneSamples = kBeepRate / 1000 * kBeepToneMs;
constexpr int kFadeSamples = kBeepRate / 1000 * kBeepFadeMs;
constexpr int kSilenceSamples = kBeepRate / 1000 * kBeepSilenceMs;

// Rises from 0 to 1 over the fade at each end, as half a cosine: no corner to click.
double envelope(int index) {
  // Indexes 0 and 4799 both give 0, so the tone begins and ends at silence.
  int from_edge = std::min(index, kToneSamples - 1 - index);
  if (from_edge >= kFadeSamples) return 1.0;
  return 0.5 - 0.5 * std::cos(std::numbers::pi * from_edge / kFadeSamples);
}

}  // namespace

std::vector<int16_t> beep_samples() {
  std::vector<int16_t> samples(kToneSamples + kSilenceSamples, 0);
  for (int i = 0; i < kToneSamples; ++i) {
    double phase = 2 * std::numbers::pi * kBeepHz * i / kBeepRate;
    samples[i] = static_cast<int16_t>(std::lround(kBeepPeak * envelope(i) * std::sin(phase)));
  }
  return samples;
}

std::string_view console_bell_tuning() {
  return kConsoleBellTuning;
}

std::string_view console_bell_reset() {
  return kConsoleBellDefaults;
}

}  // namespace engine
