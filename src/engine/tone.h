// The console's beep: 3,000 Hz for 100 ms. As samples for a sound server, and as the settings
// that make a Linux console's own bell sound the same.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace engine {

constexpr int kBeepRate = 48000;  // samples per second, one channel
constexpr int kBeepHz = 3000;
constexpr int kBeepToneMs = 100;
// Short fades in and out, so the tone starts and stops without a click.
constexpr int kBeepFadeMs = 4;
// Silence after the tone, so that beeps one after another are heard apart.
constexpr int kBeepSilenceMs = 50;
constexpr int16_t kBeepPeak = 16000;

// One beep as signed 16-bit samples: the faded tone, then the silence.
std::vector<int16_t> beep_samples();

// What tunes a Linux console's bell to the beep, and what puts back the console's defaults
// (its current setting cannot be read).
std::string_view console_bell_tuning();
std::string_view console_bell_reset();

}  // namespace engine
