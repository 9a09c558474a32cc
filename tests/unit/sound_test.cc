// The beep line on fake time, over fake sound servers that play in that time from a buffer.
#include "sound/sound.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "engine/tone.h"
#include "unit/fake_sound.h"

namespace {

using testing_support::FakeSoundServer;
using testing_support::FakeSoundTime;

constexpr size_t kPerMs = FakeSoundServer::kPerMs;

// A program's sound server: one fake server on fake time.
struct Rig {
  std::shared_ptr<FakeSoundTime> time = std::make_shared<FakeSoundTime>();
  std::shared_ptr<FakeSoundServer> fake = std::make_shared<FakeSoundServer>(time);
  sound::Server server{fake->connect(), time};

  template <typename Look>
  auto look(Look read) {
    return time->look(read);
  }
};

// True when the call returns while fake time stands still and the line's thread waits on it:
// a call that waited for that thread would not return at all, and ends the run.
template <typename Call>
bool returns_at_once(Call call) {
  auto returned = std::make_shared<std::promise<void>>();
  std::future<void> done = returned->get_future();
  std::thread([call, returned] {
    call();
    returned->set_value();
  }).detach();
  // The thread holds the test's objects: a test that went on without it would let it use them
  // after they are gone.
  if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    std::fputs("a call that should return at once waits for the beep line's thread\n", stderr);
    std::abort();
  }
  return true;
}

// Where each beep starts in the stream, found by its first sound after silence.
std::vector<size_t> beep_starts(const std::vector<int16_t>& stream) {
  const std::vector<int16_t> beep = engine::beep_samples();
  const size_t first_sound = static_cast<size_t>(
      std::find_if(beep.begin(), beep.end(), [](int16_t x) { return x != 0; }) - beep.begin());
  std::vector<size_t> starts;
  size_t quiet = SIZE_MAX / 2;
  for (size_t i = 0; i < stream.size(); ++i) {
    if (stream[i] == 0) {
      ++quiet;
      continue;
    }
    if (quiet >= 10 * kPerMs) starts.push_back(i - first_sound);
    quiet = 0;
  }
  return starts;
}

// The last sound of the stream: the end of its last tone.
size_t last_sound(const std::vector<int16_t>& stream) {
  auto last = std::find_if(stream.rbegin(), stream.rend(), [](int16_t x) { return x != 0; });
  return static_cast<size_t>(stream.rend() - last) - 1;
}

// Asks for beeps as the console rings its bells: each one 150 ms after the last, `late` later.
std::vector<int64_t> ask_at_the_bells_pace(Rig& rig, sound::BeepLine& line, int beeps,
                                           int64_t late) {
  std::vector<int64_t> asked;
  for (int i = 0; i < beeps; ++i) {
    if (i > 0) rig.time->advance_to(asked.back() + 150 + late);
    asked.push_back(rig.time->now_ms());
    line.request_beep();
  }
  return asked;
}

// Two runs of six beeps, the line left alone between them: each run reaches the server as one
// unbroken stream, its tones whole and exactly a beep apart, the first 90 ms after its bell.
TEST(BeepLine, BeepsAtTheBellsPaceKeepTheStreamFedAndFollowOneAnotherExactly) {
  const std::vector<int16_t> beep = engine::beep_samples();
  for (int64_t late : {0, 3, 5}) {
    Rig rig;
    std::vector<int64_t> asked;
    {
      sound::BeepLine line(rig.server, 2000);
      rig.time->advance(50);
      ASSERT_EQ(rig.look([&] { return rig.fake->connects; }), 1);
      asked = ask_at_the_bells_pace(rig, line, 6, late);
      // Once the run is over the line stops writing.
      rig.time->advance_to(asked.back() + 1500);
      size_t writes = rig.look([&] { return rig.fake->writes.size(); });
      rig.time->advance(200);
      EXPECT_EQ(rig.look([&] { return rig.fake->writes.size(); }), writes);
      std::vector<int64_t> second = ask_at_the_bells_pace(rig, line, 6, late);
      asked.insert(asked.end(), second.begin(), second.end());
    }
    rig.time->advance(1000);
    rig.look([&] {
      const FakeSoundServer& fake = *rig.fake;
      EXPECT_TRUE(fake.freed);
      EXPECT_TRUE(fake.drained);
      std::vector<size_t> starts = beep_starts(fake.stream);
      ASSERT_EQ(starts.size(), 12u) << late;
      // It ran dry once, between the runs.
      ASSERT_EQ(fake.dry_at.size(), 1u) << late;
      EXPECT_GT(fake.dry_at[0], starts[5] + beep.size()) << late;
      EXPECT_LT(fake.dry_at[0], starts[6]) << late;
      for (size_t i = 0; i < starts.size(); ++i) {
        std::vector<int16_t> heard(
            fake.stream.begin() + static_cast<std::ptrdiff_t>(starts[i]),
            fake.stream.begin() +
                static_cast<std::ptrdiff_t>(std::min(starts[i] + beep.size(), fake.stream.size())));
        EXPECT_EQ(heard, beep) << late << " ms late, beep " << i;
        if (i % 6 > 0) {
          EXPECT_EQ(starts[i] - starts[i - 1], beep.size()) << late << ", " << i;
        }
        int64_t run_first_bell = asked[i < 6 ? 0 : 6];
        EXPECT_DOUBLE_EQ(fake.played_ms(starts[i]),
                         static_cast<double>(run_first_bell + 90 + 150 * int64_t(i % 6)))
            << late << " ms late, beep " << i;
      }
    });
    EXPECT_EQ(rig.time->threads(), 0);
  }
}

// What the alarm's words wait for: a beep asked for is heard once the server has played its
// tone, however long the line waited for it.
TEST(BeepLine, BeepsAreHeardOnceTheServerHasPlayedTheirTones) {
  Rig rig;
  sound::BeepLine line(rig.server, 2000);
  rig.time->advance(50);
  EXPECT_TRUE(line.beeps_heard());  // none asked for
  for (int beep = 0; beep < 3; ++beep) {
    line.request_beep();
    EXPECT_FALSE(line.beeps_heard()) << beep;
    int64_t heard_at = -1;
    for (int ms = 0; ms < 1000 && heard_at < 0; ++ms) {
      rig.time->advance(1);
      if (line.beeps_heard()) heard_at = rig.time->now_ms();
    }
    double tone_ends =
        rig.look([&] { return rig.fake->played_ms(last_sound(rig.fake->stream) + 1); });
    EXPECT_GE(static_cast<double>(heard_at), tone_ends) << beep;
    EXPECT_LE(static_cast<double>(heard_at), tone_ends + 1) << beep;
    if (beep == 1) rig.time->advance(1500);  // the third starts a run of its own
  }
  // A server that stops taking samples: the tone asked for meanwhile is not heard until it
  // takes them again.
  rig.time->update([&] { rig.fake->stalled = true; });
  line.request_beep();
  rig.time->advance(5000);
  EXPECT_FALSE(line.beeps_heard());
  rig.time->update([&] { rig.fake->stalled = false; });
  rig.time->advance(1000);
  EXPECT_TRUE(line.beeps_heard());
}

TEST(BeepLine, ConnectsOnAThreadWithEverySignalBlocked) {
  Rig rig;
  sigset_t before, after;
  pthread_sigmask(SIG_BLOCK, nullptr, &before);
  {
    sound::BeepLine line(rig.server, 2000);
    pthread_sigmask(SIG_BLOCK, nullptr, &after);
    rig.time->settle();
    EXPECT_EQ(rig.look([&] { return rig.fake->connects; }), 1);
    EXPECT_TRUE(rig.look([&] { return rig.fake->signals_blocked; }));
  }
  rig.time->settle();
  EXPECT_TRUE(rig.look([&] { return rig.fake->freed; }));
  // The caller's own mask is as it was: it goes on taking its signals.
  for (int sig : {SIGINT, SIGTERM, SIGTSTP, SIGWINCH}) {
    EXPECT_EQ(sigismember(&after, sig), sigismember(&before, sig)) << sig;
  }
}

TEST(BeepLine, NoServerInTimeMeansSilentBeepsThatNeverWait) {
  struct Case {
    const char* what;
    int64_t connect_ms;
    bool answers;
  } cases[] = {
      {"no server", 0, false},
      {"a server too slow to answer", 400, true},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.time->update([&] {
      rig.fake->connect_ms = c.connect_ms;
      rig.fake->answers = c.answers;
    });
    {
      sound::BeepLine line(rig.server, 100);
      rig.time->advance(150);
      for (int i = 0; i < 6; ++i) EXPECT_TRUE(returns_at_once([&] { line.request_beep(); }));
      // Nothing to hear: the alarm's words need not wait.
      EXPECT_TRUE(line.beeps_heard()) << c.what;
    }
    // The line's thread ends on its own, freeing a connection that came too late.
    rig.time->advance(1000);
    EXPECT_EQ(rig.time->threads(), 0) << c.what;
    rig.look([&] {
      EXPECT_EQ(rig.fake->freed, c.answers) << c.what;
      EXPECT_TRUE(rig.fake->writes.empty()) << c.what;
      EXPECT_FALSE(rig.fake->drained) << c.what;
    });
  }
}

TEST(BeepLine, AStalledServerNeitherBlocksTheCallerNorPilesUpBeeps) {
  Rig rig;
  rig.time->update([&] { rig.fake->stalled = true; });
  auto line = std::make_unique<sound::BeepLine>(rig.server, 2000);
  line->request_beep();
  rig.time->advance(100);
  ASSERT_EQ(rig.look([&] { return rig.fake->writes.size(); }), 1u);
  for (int i = 0; i < 50; ++i) EXPECT_TRUE(returns_at_once([&] { line->request_beep(); }));
  EXPECT_TRUE(returns_at_once([&] { line.reset(); }));
  rig.time->update([&] { rig.fake->stalled = false; });
  rig.time->advance(5000);
  EXPECT_EQ(rig.time->threads(), 0);
  rig.look([&] {
    EXPECT_TRUE(rig.fake->freed);
    // The one being written and a short queue: not the fifty asked for meanwhile.
    EXPECT_GE(beep_starts(rig.fake->stream).size(), 2u);
    EXPECT_LE(beep_starts(rig.fake->stream).size(), 9u);
  });
}

TEST(BeepLine, AFailedWriteEndsThePlaying) {
  Rig rig;
  rig.time->update([&] { rig.fake->write_fails = true; });
  {
    sound::BeepLine line(rig.server, 2000);
    line.request_beep();
    rig.time->advance(300);
    ASSERT_EQ(rig.look([&] { return rig.fake->writes.size(); }), 1u);
    // Nothing more will play: the words need not wait for it.
    EXPECT_TRUE(line.beeps_heard());
    for (int i = 0; i < 3; ++i) line.request_beep();
  }
  rig.time->advance(1000);
  EXPECT_EQ(rig.time->threads(), 0);
  rig.look([&] {
    EXPECT_TRUE(rig.fake->freed);
    EXPECT_EQ(rig.fake->writes.size(), 1u);
    EXPECT_FALSE(rig.fake->drained);
  });
}

// A server that takes the connection and never answers, countdown after countdown: the one
// connection waits, the later lines start no other and, a countdown's second later, their
// beeps are silent at once.
TEST(BeepLine, AServerThatNeverAnswersHoldsOneConnectionForTheWholeProgram) {
  Rig rig;
  rig.time->update([&] { rig.fake->hangs = true; });
  {
    sound::BeepLine first(rig.server, 100);
    rig.time->advance(50);
    first.request_beep();
  }
  rig.time->advance(200);
  for (int line = 0; line < 20; ++line) {
    sound::BeepLine later(rig.server, 100);
    rig.time->advance(1000);
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(returns_at_once([&] { later.request_beep(); }));
    EXPECT_TRUE(later.beeps_heard());
  }
  EXPECT_EQ(rig.time->threads_started(), 1);
  EXPECT_EQ(rig.look([&] { return rig.fake->connects; }), 1);
  // When the connection at last comes, too late, it is freed unused and the next line connects.
  rig.time->update([&] { rig.fake->hangs = false; });
  EXPECT_TRUE(rig.look([&] { return rig.fake->freed && rig.fake->writes.empty(); }));
  rig.time->update([&] { rig.fake->freed = false; });
  {
    sound::BeepLine next(rig.server, 2000);
    next.request_beep();
    rig.time->advance(100);
    EXPECT_FALSE(rig.look([&] { return rig.fake->writes.empty(); }));
  }
  rig.time->advance(1000);
  EXPECT_TRUE(rig.look([&] { return rig.fake->freed; }));
  EXPECT_EQ(rig.look([&] { return rig.fake->connects; }), 2);
}

// A server that takes the connection and then stops taking samples, countdown after countdown:
// the first line's thread stays stuck in its write, and while it lives no other starts or
// connects. The later lines' beeps are silent at once, so their words need not wait.
TEST(BeepLine, AStalledServerHoldsOneThreadAndOneConnectionCountdownAfterCountdown) {
  Rig rig;
  {
    sound::BeepLine first(rig.server, 200);
    rig.time->advance(50);
    rig.time->update([&] { rig.fake->stalled = true; });
    first.request_beep();
    rig.time->advance(1000);
    EXPECT_FALSE(first.beeps_heard());
  }
  for (int countdown = 0; countdown < 8; ++countdown) {
    sound::BeepLine later(rig.server, 200);
    rig.time->advance(1000);
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(returns_at_once([&] { later.request_beep(); }));
    EXPECT_TRUE(later.beeps_heard()) << countdown;
    rig.time->advance(1000);
  }
  EXPECT_EQ(rig.time->threads(), 1);
  EXPECT_EQ(rig.time->threads_started(), 1);
  EXPECT_EQ(rig.look([&] { return rig.fake->connects; }), 1);
  // Once the server takes samples again the stuck line plays out and ends, and the next line
  // connects and plays.
  rig.time->update([&] { rig.fake->stalled = false; });
  rig.time->advance(2000);
  EXPECT_EQ(rig.time->threads(), 0);
  EXPECT_TRUE(rig.look([&] { return rig.fake->freed; }));
  {
    sound::BeepLine next(rig.server, 200);
    rig.time->advance(50);
    next.request_beep();
    EXPECT_FALSE(next.beeps_heard());
    rig.time->advance(300);
    EXPECT_TRUE(next.beeps_heard());
  }
  EXPECT_EQ(rig.look([&] { return rig.fake->connects; }), 2);
}

// A countdown started at once after another: its line is opened while the last one's thread
// still drains the stream, and that thread serves it next, within its time to connect.
TEST(BeepLine, ALineOpenedWhileTheLastOneDrainsIsServedNext) {
  Rig rig;
  auto first = std::make_unique<sound::BeepLine>(rig.server, 200);
  rig.time->advance(50);
  first->request_beep();
  rig.time->advance(150);  // its tone plays
  first.reset();
  sound::BeepLine next(rig.server, 200);
  rig.time->settle();
  EXPECT_FALSE(rig.look([&] { return rig.fake->drained; }));  // still draining
  rig.time->advance(100);
  rig.look([&] {
    EXPECT_TRUE(rig.fake->drained);
    EXPECT_TRUE(rig.fake->freed);
    EXPECT_EQ(rig.fake->connects, 2);
  });
  rig.time->advance(1000);
  size_t written = rig.look([&] { return beep_starts(rig.fake->stream).size(); });
  next.request_beep();
  EXPECT_FALSE(next.beeps_heard());
  rig.time->advance(300);
  EXPECT_TRUE(next.beeps_heard());
  EXPECT_EQ(rig.look([&] { return beep_starts(rig.fake->stream).size(); }), written + 1);
  EXPECT_EQ(rig.time->threads_started(), 1);
  EXPECT_EQ(rig.time->threads(), 1);
}

}  // namespace
