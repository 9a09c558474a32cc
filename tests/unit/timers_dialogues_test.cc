// The stopwatch and the countdown through the menu, in-process on the fake clock: every line,
// colour, bell and time exactly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "shell/main_menu.h"
#include "sound/sound.h"
#include "streams/text_streams.h"
#include "timers/countdown.h"
#include "unit/dialogue_run.h"
#include "unit/fake_sound.h"

namespace timers {
namespace {

using testing_support::DialogueRun;
using testing_support::FakeSoundServer;
using testing_support::FakeSoundTime;
using testing_support::SoundTimedTerminal;
using testing_support::VtermScreen;

bool menu_shown(const VtermScreen& screen) {
  return screen.row(18) == " Scrivi il numero :" &&
         screen.row(12).find("Segli cosa") != std::string::npos;
}

TEST(Stopwatch, ShowsTheTimeBetweenTwoKeyPressesInGreen) {
  DialogueRun run;
  run.type({"3\r"});
  run.type_at(2000, "\r");
  run.type_at(3234, "a");
  run.type_at(4000, "x");
  run.run(shell::run_main_menu);
  std::unique_ptr<VtermScreen> asked = run.screen(1999);
  EXPECT_EQ(asked->row(2),
            " Benvenuto nella sezione crono , qua potrai cronometrarti e verificare");
  EXPECT_EQ(asked->row(3), " la precisione del tuo pc , per far partire e stoppare il cronometro");
  EXPECT_EQ(asked->row(4), " basta cliccare invio :");
  EXPECT_EQ(run.screen(3233)->row(10), "");
  std::unique_ptr<VtermScreen> shown = run.screen(3999);
  EXPECT_EQ(shown->row(10), std::string(27, ' ') + "Hai cronometrato 1.234000 secondi");
  EXPECT_EQ(shown->colour(28, 10), 10);
  EXPECT_FALSE(menu_shown(*shown));
  EXPECT_TRUE(menu_shown(*run.screen()));
}

TEST(Stopwatch, ATwoResultKeyStartsAndStopsAtOnce) {
  DialogueRun run;
  run.type({"3\r", "\x1b[A"});
  run.run(shell::run_main_menu);
  EXPECT_EQ(run.screen()->text(28, 10, 33), "Hai cronometrato 0.000000 secondi");
}

// From the menu to the countdown's key wait with this answer, then the key.
DialogueRun& start_countdown(DialogueRun& run, const std::string& seconds, int64_t key_ms) {
  run.type({"4\r", seconds + "\r"});
  run.type_at(key_ms, "\r");
  return run;
}

TEST(Countdown, AsksForTheSecondsThenAKey) {
  DialogueRun run;
  start_countdown(run, "3", 5000);
  run.run(shell::run_main_menu);
  std::unique_ptr<VtermScreen> screen = run.screen(4999);
  EXPECT_EQ(screen->row(10), " mmh bello sto programma cia pure il conto alla rovescia :)");
  EXPECT_EQ(screen->colour(2, 10), 10);  // the menu's colour, still
  EXPECT_EQ(screen->row(12), " Inserisci in secondi interi il tempo che deve passare : 3");
  EXPECT_EQ(screen->row(14), " Premi ora invio per attivare il conto alla rovescia ...");
  EXPECT_EQ(screen->row(20), "");
}

TEST(Countdown, CountsToTheClockAndRingsSixBeepsAGapApart) {
  struct Second {
    int64_t at_ms;
    const char* line;
  };
  struct Case {
    const char* answer;
    std::vector<Second> seconds;
    std::vector<int64_t> bells;
  } cases[] = {
      {"1",
       {{6000, " Mancano 0 secondi allo scadere del tempo"}},
       {6000, 6150, 6300, 6450, 6600, 6750}},
      {"3",
       {{6000, " Mancano 2 secondi allo scadere del tempo"},
        {7000, " Mancano 1 secondi allo scadere del tempo"},
        {8000, " Mancano 0 secondi allo scadere del tempo"}},
       {8000, 8150, 8300, 8450, 8600, 8750}},
  };
  for (const Case& c : cases) {
    DialogueRun run;
    start_countdown(run, c.answer, 5000);
    run.type_at(20000, "x");
    run.run(shell::run_main_menu);
    int64_t before = 5000;
    for (const Second& second : c.seconds) {
      EXPECT_NE(run.screen(second.at_ms - 1)->row(20), second.line) << c.answer;
      EXPECT_NE(run.screen(before)->row(20), second.line) << c.answer;
      std::unique_ptr<VtermScreen> screen = run.screen(second.at_ms);
      EXPECT_EQ(screen->row(20), second.line) << c.answer;
      EXPECT_EQ(screen->colour(2, 20), 7);
      before = second.at_ms;
    }
    // The alarm's words come with the last line's bells, not before.
    EXPECT_EQ(run.screen(c.bells.back() - 1)->row(22), "") << c.answer;
    EXPECT_EQ(run.terminal.bell_times(), c.bells) << c.answer;
    std::unique_ptr<VtermScreen> alarm = run.screen(19999);
    EXPECT_EQ(alarm->row(22), " E' scaduto il tempo");
    EXPECT_EQ(alarm->colour(2, 22), 7);
    EXPECT_FALSE(menu_shown(*alarm));  // it waits for a key
    EXPECT_TRUE(menu_shown(*run.screen(20000)));
  }
}

TEST(Countdown, KeysPressedMeanwhileStayQueued) {
  DialogueRun run;
  start_countdown(run, "1", 5000);
  run.type_at(5100, "queued");
  run.run(shell::run_main_menu);
  std::unique_ptr<VtermScreen> during = run.screen(5999);
  EXPECT_EQ(during->row(20), "");  // they neither stop it nor show
  EXPECT_EQ(during->find_row("queued"), 0);
  // The first answered the wait after the alarm; the rest went on to the menu's line, in order.
  EXPECT_EQ(run.screen()->row(18), " Scrivi il numero : ueued");
  EXPECT_EQ(run.terminal.bell_times().size(), 6u);
}

TEST(Countdown, AShorterLineLeavesNothingOfTheLongerOne) {
  DialogueRun run;
  start_countdown(run, "11", 5000);
  run.run(shell::run_main_menu);
  EXPECT_EQ(run.screen(6000)->row(20), " Mancano 10 secondi allo scadere del tempo");
  EXPECT_EQ(run.screen(7000)->row(20), " Mancano 9 secondi allo scadere del tempo");
}

TEST(Countdown, NothingToCountReturnsToTheMenuAtTheKeyPress) {
  // -99999999999 is past the 32-bit range and is taken as its lowest value.
  for (const char* answer : {"0", "-2", "-2147483648", "-99999999999"}) {
    DialogueRun run;
    start_countdown(run, answer, 5000);
    run.run(shell::run_main_menu);
    EXPECT_FALSE(menu_shown(*run.screen(4999))) << answer;  // it waits for the key
    std::unique_ptr<VtermScreen> after = run.screen(5000);
    EXPECT_TRUE(menu_shown(*after)) << answer << after->dump();
    EXPECT_EQ(run.terminal.written_by(5000), run.terminal.written()) << answer;
    EXPECT_EQ(run.screen()->find_row("Mancano"), 0) << answer;
    EXPECT_TRUE(run.terminal.bell_times().empty()) << answer;
  }
}

TEST(Countdown, AWordIsNoNumberAndWaitsForTheMenu) {
  DialogueRun run;
  start_countdown(run, "parola", 5000);
  run.run(shell::run_main_menu);
  // The word stays pending: the menu meets it and the encoder takes it as its file name.
  std::unique_ptr<VtermScreen> after = run.screen(5000);
  EXPECT_EQ(after->row(11), " Scrivi una pass che poi userai per ridecifrarlo:") << after->dump();
  EXPECT_TRUE(run.terminal.bell_times().empty());
}

TEST(Countdown, TheLongestCountStartsOneBelowIt) {
  // The largest answer, and one that saturates to it, count down from one below it.
  for (const char* answer : {"2147483647", "99999999999"}) {
    DialogueRun run;
    start_countdown(run, answer, 5000);
    run.run(shell::run_main_menu);
    EXPECT_EQ(run.screen(6000)->row(20), " Mancano 2147483646 secondi allo scadere del tempo")
        << answer;
    EXPECT_EQ(run.screen(7000)->row(20), " Mancano 2147483645 secondi allo scadere del tempo")
        << answer;
    EXPECT_TRUE(run.terminal.bell_times().empty()) << answer;
  }
}

// A countdown of one second over a fake sound server, on the terminal's fake time: the key at
// 5000, the 0 line and the first bell at 6000, the sixth bell at 6750.
struct AlarmRig {
  std::shared_ptr<FakeSoundTime> time = std::make_shared<FakeSoundTime>();
  std::shared_ptr<FakeSoundServer> fake = std::make_shared<FakeSoundServer>(time);
  sound::Server server{fake->connect(), time};
  SoundTimedTerminal terminal{time};
  console::Console console{terminal};
  streams::StandardStreams streams{console.screen, console.keys, console.loop, nullptr, nullptr};
  dialogue::Context io{console.screen, console.keys, console.loop, console.bell, streams, server};

  void count_one_second() {
    terminal.type_at(1100, "1\r");
    terminal.type_at(5000, "\r");
    terminal.type_at(9000, "x");
    run_countdown(io);
  }
  // When the alarm's words were written, or -1.
  int64_t words_at() const {
    for (const auto& write : terminal.writes()) {
      if (write.bytes.find("E' scaduto il tempo") != std::string::npos) return write.at_ms;
    }
    return -1;
  }
};

const std::vector<int64_t> kAlarmBells = {6000, 6150, 6300, 6450, 6600, 6750};

TEST(CountdownAlarm, TheWordsComeOnceTheLastToneHasPlayed) {
  AlarmRig rig;
  rig.count_one_second();
  EXPECT_EQ(rig.terminal.bell_times(), kAlarmBells);
  rig.time->advance(2000);
  double last_tone_ends = rig.time->look([&] {
    const std::vector<int16_t>& stream = rig.fake->stream;
    auto last = std::find_if(stream.rbegin(), stream.rend(), [](int16_t x) { return x != 0; });
    EXPECT_NE(last, stream.rend());
    return rig.fake->played_ms(static_cast<size_t>(stream.rend() - last));
  });
  // The sixth tone starts 90 ms after the sixth bell and lasts 100 ms; the words look for it
  // every 10 ms.
  EXPECT_NEAR(last_tone_ends, 6940, 0.1);
  EXPECT_GE(static_cast<double>(rig.words_at()), last_tone_ends);
  EXPECT_LE(static_cast<double>(rig.words_at()), last_tone_ends + 10);
}

TEST(CountdownAlarm, WithoutTonesTheWordsComeWithTheLastBellAndAStalledServerDelaysThemASecond) {
  struct Case {
    const char* what;
    bool answers, hangs, stalled;
    int64_t words_at;
  } cases[] = {
      {"no server", false, false, false, 6750},
      {"a server that never answers", true, true, false, 6750},
      {"a server that stopped taking samples", true, false, true, 7750},
  };
  for (const Case& c : cases) {
    AlarmRig rig;
    rig.time->update([&] {
      rig.fake->answers = c.answers;
      rig.fake->hangs = c.hangs;
      rig.fake->stalled = c.stalled;
    });
    rig.count_one_second();
    EXPECT_EQ(rig.terminal.bell_times(), kAlarmBells) << c.what;
    EXPECT_EQ(rig.words_at(), c.words_at) << c.what;
    // Let the server go, so the line's thread ends.
    rig.time->update([&] {
      rig.fake->hangs = false;
      rig.fake->stalled = false;
    });
    rig.time->advance(2000);
    EXPECT_EQ(rig.time->threads(), 0) << c.what;
  }
}

}  // namespace
}  // namespace timers
