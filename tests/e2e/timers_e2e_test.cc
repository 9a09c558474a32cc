// The stopwatch and the countdown through the menu, timed against the test's own clock.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>

#include "support/pty_session.h"

namespace {

using testing_support::now_ms;
using testing_support::PtySession;

constexpr const char* kAlarm = "E' scaduto il tempo";

// From the menu to the countdown's key wait, with this answer for the seconds.
void start_countdown(PtySession& s, const std::string& seconds) {
  s.send("4\r");
  ASSERT_TRUE(s.wait_for_row(12, " Inserisci in secondi interi il tempo che deve passare :"));
  s.send(seconds + "\r");
  ASSERT_TRUE(s.wait_for_row(14, " Premi ora invio per attivare il conto alla rovescia ..."))
      << s.screen().dump();
}

bool menu_shown(PtySession& s) {
  return s.screen().row(18) == " Scrivi il numero :" &&
         s.screen().row(12).find("Segli cosa") != std::string::npos;
}

TEST(Stopwatch, ShowsTheTimeBetweenTwoKeyPressesInGreen) {
  PtySession s;
  ASSERT_TRUE(s.reach_menu());
  s.send("3\r");
  ASSERT_TRUE(s.wait_for_row(4, " basta cliccare invio :")) << s.screen().dump();
  EXPECT_EQ(s.screen().row(2),
            " Benvenuto nella sezione crono , qua potrai cronometrarti e verificare");
  s.send("\r");
  int64_t started = now_ms();
  s.settle(1200);
  s.send("a");
  int64_t stopped = now_ms();
  ASSERT_TRUE(s.wait_for_text(28, 10, "Hai cronometrato ")) << s.screen().dump();
  ASSERT_TRUE(
      s.wait_until([&] { return s.screen().row(10).find(" secondi") != std::string::npos; }));
  std::string row = s.screen().row(10);
  double shown = std::atof(row.substr(27 + 17).c_str());
  EXPECT_NEAR(shown, static_cast<double>(stopped - started) / 1000.0, 0.05) << row;
  EXPECT_EQ(row.substr(27 + 17 + 1, 1), ".");
  EXPECT_EQ(row.size(), 27 + 17 + 8 + 8u) << row;  // six decimals
  EXPECT_EQ(s.screen().colour(28, 10), 10);
  EXPECT_EQ(s.screen().first_cell_off_black(80, 25), "");
  s.send("x");
  EXPECT_TRUE(s.wait_until([&] { return menu_shown(s); }));
}

TEST(Stopwatch, ATwoResultKeyStartsAndStopsAtOnce) {
  PtySession s;
  ASSERT_TRUE(s.reach_menu());
  s.send("3\r");
  ASSERT_TRUE(s.wait_for_row(4, " basta cliccare invio :"));
  s.send("\x1b[A");
  ASSERT_TRUE(s.wait_for_text(28, 10, "Hai cronometrato 0.00")) << s.screen().dump();
}

TEST(Stopwatch, ANumberLeftOnTheMenuLineStartsTheCountdownAfterIt) {
  PtySession s;
  ASSERT_TRUE(s.reach_menu());
  s.send("3 4\r");
  ASSERT_TRUE(s.wait_for_row(4, " basta cliccare invio :"));
  s.send("ab");
  ASSERT_TRUE(s.wait_for_text(28, 10, "Hai cronometrato")) << s.screen().dump();
  s.send("c");
  EXPECT_TRUE(s.wait_for_text(1, 10, " mmh bello sto programma cia pure il conto alla rovescia :)"))
      << s.screen().dump();
}

TEST(Countdown, CountsToTheClockAndRingsSixSeparateBeeps) {
  PtySession s;
  ASSERT_TRUE(s.reach_menu());
  s.send("4\r");
  ASSERT_TRUE(
      s.wait_for_text(1, 10, " mmh bello sto programma cia pure il conto alla rovescia :)"));
  EXPECT_EQ(s.screen().colour(2, 10), 10);
  ASSERT_TRUE(s.wait_for_row(12, " Inserisci in secondi interi il tempo che deve passare :"));
  s.send("3\r");
  ASSERT_TRUE(s.wait_for_row(14, " Premi ora invio per attivare il conto alla rovescia ..."))
      << s.screen().dump();
  s.send("\r");
  int64_t pressed = now_ms();
  for (int left = 2; left >= 0; --left) {
    std::string line = "Mancano " + std::to_string(left) + " secondi allo scadere del tempo";
    ASSERT_TRUE(s.wait_for_text(2, 20, line, 2500)) << s.screen().dump();
    int64_t at = now_ms() - pressed;
    EXPECT_NEAR(static_cast<double>(at), (3 - left) * 1000, 400)
        << line;  // kept to the clock, on a loaded machine
    EXPECT_EQ(s.screen().colour(2, 20), 7);
    EXPECT_EQ(s.screen().background(2, 20), 0);
    if (left > 0) {
      EXPECT_EQ(s.screen().row(22), "");
    }
  }
  ASSERT_TRUE(s.wait_until([&] { return s.screen().bells() == 6; }, 2500)) << s.screen().bells();
  const auto& bells = s.screen().bell_times_ms();
  // The exact gaps are a unit test's (on a fake clock); read here, bells may arrive together.
  EXPECT_GE(bells.back() - bells.front(), 5 * 150 - 200);
  ASSERT_TRUE(s.wait_for_text(2, 22, kAlarm));
  EXPECT_EQ(s.screen().colour(2, 22), 7);
  EXPECT_EQ(s.screen().first_cell_off_black(80, 25), "");
  s.settle(300);
  EXPECT_FALSE(menu_shown(s));  // it waits for a key
  s.send("x");
  EXPECT_TRUE(s.wait_until([&] { return menu_shown(s); }));
}

TEST(Countdown, KeysPressedMeanwhileStayQueued) {
  PtySession s;
  ASSERT_TRUE(s.reach_menu());
  start_countdown(s, "1");
  s.send("\r");
  int64_t pressed = now_ms();
  s.send("queued");
  s.settle(500);
  EXPECT_EQ(s.screen().row(20), "");  // they neither stop it nor show
  EXPECT_EQ(s.screen().find_row("queued"), 0);
  // The first answered the wait after the alarm; the rest went on to the menu's line, in order.
  ASSERT_TRUE(s.wait_for_row(18, " Scrivi il numero : ueued")) << s.screen().dump();
  EXPECT_NEAR(static_cast<double>(now_ms() - pressed), 1000 + 5 * 150,
              600);  // the beeps are 150 ms apart
  EXPECT_EQ(s.screen().bells(), 6);
}

TEST(Countdown, AShorterLineLeavesNothingOfTheLongerOne) {
  PtySession s;
  ASSERT_TRUE(s.reach_menu());
  start_countdown(s, "11");
  s.send("\r");
  ASSERT_TRUE(s.wait_for_text(2, 20, "Mancano 10 secondi", 2500));
  ASSERT_TRUE(s.wait_for_row(20, " Mancano 9 secondi allo scadere del tempo", 2500))
      << s.screen().dump();
}

TEST(Countdown, NothingToCountReturnsToTheMenuAtTheKeyPress) {
  PtySession sessions[3];
  const char* answers[] = {"0", "-2", "parola"};
  for (int i = 0; i < 3; ++i) {
    const char* answer = answers[i];
    PtySession& s = sessions[i];
    ASSERT_TRUE(s.reach_menu());
    start_countdown(s, answer);
    s.settle(200);
    EXPECT_FALSE(menu_shown(s)) << answer;  // it waits for the key
    s.send(" ");
    int64_t pressed = now_ms();
    if (std::string(answer) == "parola") {
      // The word stays pending: the menu meets it and the encoder takes it as its file name.
      ASSERT_TRUE(s.wait_for_row(11, " Scrivi una pass che poi userai per ridecifrarlo:"))
          << s.screen().dump();
    } else {
      ASSERT_TRUE(s.wait_until([&] { return menu_shown(s); })) << answer;
    }
    EXPECT_LT(now_ms() - pressed, 500) << answer;
    EXPECT_EQ(s.screen().bells(), 0) << answer;
  }
}

TEST(Countdown, TheMostNegativeNumberReturnsToTheMenuWithoutCounting) {
  // -99999999999 is past the 32-bit range and is taken as its lowest value.
  const char* answers[] = {"-2147483648", "-99999999999"};
  PtySession sessions[2];
  for (int i = 0; i < 2; ++i) {
    const char* answer = answers[i];
    PtySession& s = sessions[i];
    ASSERT_TRUE(s.reach_menu());
    start_countdown(s, answer);
    s.settle(200);
    EXPECT_FALSE(menu_shown(s)) << answer;  // it waits for the key
    s.send(" ");
    int64_t pressed = now_ms();
    ASSERT_TRUE(s.wait_until([&] { return menu_shown(s); })) << answer << "\n" << s.screen().dump();
    EXPECT_LT(now_ms() - pressed, 500) << answer;
    s.settle(500);
    EXPECT_TRUE(menu_shown(s)) << answer;
    EXPECT_EQ(s.screen().find_row("Mancano"), 0) << answer;
    EXPECT_EQ(s.screen().bells(), 0) << answer;
    kill(s.pid(), SIGTERM);
    s.wait_exit();
    EXPECT_LT(s.cpu_seconds(), 0.5) << answer;
  }
}

TEST(Countdown, TheLongestCountStartsOneBelowIt) {
  // The largest answer, and one that saturates to it, count down from one below it.
  const char* answers[] = {"2147483647", "99999999999"};
  PtySession sessions[2];
  for (int i = 0; i < 2; ++i) {
    const char* answer = answers[i];
    PtySession& s = sessions[i];
    ASSERT_TRUE(s.reach_menu());
    start_countdown(s, answer);
    s.send("\r");
    ASSERT_TRUE(s.wait_for_row(20, " Mancano 2147483646 secondi allo scadere del tempo", 2500))
        << answer << "\n"
        << s.screen().dump();
    ASSERT_TRUE(s.wait_for_row(20, " Mancano 2147483645 secondi allo scadere del tempo", 2500))
        << answer << "\n"
        << s.screen().dump();
    EXPECT_EQ(s.screen().bells(), 0) << answer;
    kill(s.pid(), SIGTERM);
    s.wait_exit();
    EXPECT_LT(s.cpu_seconds(), 0.5) << answer;
  }
}

}  // namespace
