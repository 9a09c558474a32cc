/*
 * Checks the arithmetic behind the countdown, the stopwatch and the progress line with plain
 * numbers, so no clock or terminal is involved.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <limits>

#include "cipher/progress.h"
#include "timers/deadline.h"
#include "timers/tick.h"

namespace {

TEST(Countdown, EachSecondFallsAWholeSecondFromTheStart) {
  EXPECT_EQ(timers::deadline_ms(5000, 0), 5000);
  EXPECT_EQ(timers::deadline_ms(5000, 1), 6000);
  EXPECT_EQ(timers::deadline_ms(5000, 600), 605000);
  // The longest countdown a 32-bit answer asks for does not overflow.
  EXPECT_EQ(timers::deadline_ms(1, std::numeric_limits<int32_t>::max()),
            1 + int64_t{std::numeric_limits<int32_t>::max()} * 1000);
}

// In the third case the tick needs 1000 steps to pass from the maximum to the minimum, then 1345
// more: 2345 ms, the same as from 1000 to 3345.
TEST(Stopwatch, MeasuresAcrossAWrapOfTheTick) {
  struct Case {
    int32_t start, stop;
    const char* shown;
  } cases[] = {
      {1000, 3345, "2.345000"},
      {0, 0, "0.000000"},
      {std::numeric_limits<int32_t>::max() - 999, std::numeric_limits<int32_t>::min() + 1345,
       "2.345000"},
      {-5, 2340, "2.345000"},
  };
  for (const Case& c : cases) {
    char text[32];
    std::snprintf(text, sizeof text, "%f", timers::elapsed_seconds(c.start, c.stop));
    EXPECT_STREQ(text, c.shown) << c.start << " " << c.stop;
  }
}

TEST(Progress, SaysPercentAmountAndRate) {
  // 512 MiB in 2000 ms gives 256 MiB/s.
  EXPECT_EQ(cipher::progress_text("Codifica", 512 << 20, 1 << 30, 2000),
            " Codifica: 50% - 512.0 MiB di 1.0 GiB - 256.0 MiB/s");
  // A zero total reads as 100% and zero elapsed time as a rate of 0, so neither may be used as a
  // divisor.
  EXPECT_EQ(cipher::progress_text("Decodifica", 10, 0, 0),
            " Decodifica: 100% - 10 B di 0 B - 0 B/s");
}

}  // namespace
