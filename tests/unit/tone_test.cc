#include "engine/tone.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <cmath>
#include <string>

#include "process/exit_record.h"
#include "support/read_until_quiet.h"

namespace {

using namespace engine;

constexpr int kPerMs = kBeepRate / 1000;

double rms(const std::vector<int16_t>& samples, int from_ms, int to_ms) {
  double sum = 0;
  for (int i = from_ms * kPerMs; i < to_ms * kPerMs; ++i)
    sum += static_cast<double>(samples[i]) * samples[i];
  return std::sqrt(sum / ((to_ms - from_ms) * kPerMs));
}

// The frequency between the first and the last rising zero crossing, placed between samples.
double frequency(const std::vector<int16_t>& samples, int from_ms, int to_ms) {
  double first = -1, last = -1;
  int crossings = 0;
  for (int i = from_ms * kPerMs; i + 1 < to_ms * kPerMs; ++i) {
    if (samples[i] < 0 && samples[i + 1] >= 0) {
      double at = i + static_cast<double>(-samples[i]) / (samples[i + 1] - samples[i]);
      if (first < 0) first = at;
      last = at;
      ++crossings;
    }
  }
  return (crossings - 1) * double{kBeepRate} / (last - first);
}

TEST(Beep, IsAHundredMillisecondsOfToneThenFiftyOfSilence) {
  std::vector<int16_t> beep = beep_samples();
  ASSERT_EQ(beep.size(), 150u * kPerMs);
  for (size_t i = 100 * kPerMs; i < beep.size(); ++i) ASSERT_EQ(beep[i], 0) << i;
  EXPECT_NEAR(frequency(beep, 5, 95), 3000, 3);
  EXPECT_NEAR(frequency(beep, 0, 100), 3000, 3);
}

TEST(Beep, FadesInAndOutAroundASteadyTone) {
  std::vector<int16_t> beep = beep_samples();
  const double steady = kBeepPeak / std::sqrt(2.0);
  struct Case {
    int from_ms, to_ms;
    double low, high;  // as parts of the steady level
  } cases[] = {
      {0, 1, 0.0, 0.1},   {1, 3, 0.1, 0.9},    {5, 95, 0.99, 1.01},
      {97, 99, 0.1, 0.9}, {99, 100, 0.0, 0.1}, {100, 150, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    double level = rms(beep, c.from_ms, c.to_ms) / steady;
    EXPECT_GE(level, c.low) << c.from_ms << "-" << c.to_ms;
    EXPECT_LE(level, c.high) << c.from_ms << "-" << c.to_ms;
  }
  EXPECT_LE(std::abs(beep.front()), kBeepPeak / 100);
  EXPECT_LE(std::abs(beep[100 * kPerMs - 1]), kBeepPeak / 100);
}

TEST(ConsoleBell, TunedToTheBeepAndResetToTheDefaults) {
  EXPECT_EQ(console_bell_tuning(), "\x1b[10;3000]\x1b[11;100]");
  EXPECT_EQ(console_bell_tuning(),
            "\x1b[10;" + std::to_string(kBeepHz) + "]\x1b[11;" + std::to_string(kBeepToneMs) + "]");
  // Without an argument each code puts back the console's default.
  EXPECT_EQ(console_bell_reset(), "\x1b[10]\x1b[11]");
}

TEST(ConsoleBell, AFatalEndResetsATunedBell) {
  int master, slave;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios found;
  tcgetattr(slave, &found);
  process::exit_record::set_terminal(slave, found);
  process::exit_record::mark_change(process::exit_record::kBellTone, true);
  process::exit_record::restore_terminal();
  EXPECT_EQ(read_until_quiet(master, 200), "\x1b[0m" + std::string(console_bell_reset()));
  close(master);
  close(slave);
}

}  // namespace
