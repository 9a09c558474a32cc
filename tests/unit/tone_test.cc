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

// What a listener hears: 48,000 samples a second, a beep of 3,000 Hz for 100 ms, then 50 ms
// of silence.
constexpr int kPerMs = 48;

double rms(const std::vector<int16_t>& samples, int from_ms, int to_ms) {
  double sum = 0;
  for (int i = from_ms * kPerMs; i < to_ms * kPerMs; ++i)
    sum += static_cast<double>(samples[i]) * samples[i];
  return std::sqrt(sum / ((to_ms - from_ms) * kPerMs));
}

// Where the samples go from below zero to zero or above, placed between samples.
std::vector<double> rising_crossings(const std::vector<int16_t>& samples, int from, int to) {
  std::vector<double> at;
  for (int i = from; i + 1 < to; ++i) {
    if (samples[i] < 0 && samples[i + 1] >= 0) {
      at.push_back(i + static_cast<double>(-samples[i]) / (samples[i + 1] - samples[i]));
    }
  }
  return at;
}

TEST(Beep, IsAHundredMillisecondsOfThreeThousandHertzThenFiftyOfSilence) {
  std::vector<int16_t> beep = beep_samples();
  ASSERT_EQ(beep.size(), 7200u);  // 150 ms
  EXPECT_NE(beep[4790], 0);       // the tone's last millisecond
  for (size_t i = 4800; i < beep.size(); ++i) ASSERT_EQ(beep[i], 0) << i;
  // 3,000 periods a second: 300 in the tone's 100 ms, one every 16 samples.
  std::vector<double> all = rising_crossings(beep, 0, 7200);
  EXPECT_GE(all.size(), 299u);
  EXPECT_LE(all.size(), 300u);
  std::vector<double> steady = rising_crossings(beep, 5 * kPerMs, 95 * kPerMs);
  ASSERT_GE(steady.size(), 2u);
  double periods = static_cast<double>(steady.size() - 1);
  EXPECT_NEAR(periods * 48000 / (steady.back() - steady.front()), 3000, 3);
  for (size_t i = 1; i < steady.size(); ++i) {
    EXPECT_NEAR(steady[i] - steady[i - 1], 16, 0.1) << i;
  }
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
  // 3,000 Hz for 100 ms, as the console's codes take them.
  EXPECT_EQ(console_bell_tuning(), "\x1b[10;3000]\x1b[11;100]");
  // Without an argument each code puts back the console's default.
  EXPECT_EQ(console_bell_reset(), "\x1b[10]\x1b[11]");
}

TEST(ConsoleBell, AFatalEndResetsATunedBell) {
  int master, slave;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios found;
  tcgetattr(slave, &found);
  process::set_terminal(slave, found);
  process::mark_terminal_change(process::kBellTone, true);
  process::restore_terminal();
  EXPECT_EQ(read_written_before(master, slave), "\x1b[0m" + std::string(console_bell_reset()));
  close(slave);
  close(master);
}

}  // namespace
