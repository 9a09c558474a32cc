#include "sound/sound.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <thread>

#include "engine/tone.h"

namespace {

using namespace sound;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kPerMs = engine::kBeepRate / 1000;
// A server's buffer, as large as the line asks for.
constexpr size_t kBufferSamples = 60 * kPerMs;

Clock::duration duration_of(size_t samples) {
  return std::chrono::duration_cast<Clock::duration>(
      std::chrono::microseconds(samples * 1000 / kPerMs));
}

// A stand-in sound server, shared between the test and the line's thread. Like a real one it
// plays what it is given in real time from a short buffer: a write waits while the buffer is
// full, and a buffer left empty runs dry.
struct Server {
  std::mutex mutex;
  std::condition_variable changed;
  // How it behaves.
  milliseconds connect_delay{0};
  bool answers = true;
  bool hangs = false;  // connecting waits until the test lets it go
  bool write_fails = false;
  bool stalled = false;  // writes block until the test lets them go
  // What happened.
  int connects = 0;
  bool signals_blocked = false;
  struct Write {
    size_t at;                   // where in the stream its samples went
    Clock::time_point plays_at;  // when the first of them played
  };
  std::vector<Write> writes;
  std::vector<int16_t> stream;  // everything written, one sample after another
  Clock::time_point started;    // when the stream's first sample played, had it never run dry
  std::vector<size_t> dry_at;   // where in the stream it ran dry and went quiet
  bool drained = false;
  bool freed = false;

  template <typename Condition>
  bool wait(Condition condition, milliseconds timeout = milliseconds(5000)) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, timeout, condition);
  }
  void update(const std::function<void()>& change) {
    std::lock_guard lock(mutex);
    change();
    changed.notify_all();
  }
  // Takes samples into the stream; returns when the last of them fits in the buffer.
  Clock::time_point take(const std::vector<int16_t>& samples) {
    auto now = Clock::now();
    if (stream.empty()) {
      started = now;
    } else if (started + duration_of(stream.size()) < now) {
      dry_at.push_back(stream.size());
      started = now - duration_of(stream.size());  // playing resumes with these samples
    }
    writes.push_back({stream.size(), started + duration_of(stream.size())});
    stream.insert(stream.end(), samples.begin(), samples.end());
    return started + duration_of(stream.size() - std::min(stream.size(), kBufferSamples));
  }
  // When a sample of the stream played.
  Clock::time_point played_at(size_t sample) const {
    auto write = std::find_if(writes.rbegin(), writes.rend(),
                              [&](const Write& w) { return w.at <= sample; });
    return write->plays_at + duration_of(sample - write->at);
  }
};

class FakePlayer final : public Player {
 public:
  explicit FakePlayer(std::shared_ptr<Server> server) : server_(std::move(server)) {}
  ~FakePlayer() override {
    server_->update([&] { server_->freed = true; });
  }
  bool write(const std::vector<int16_t>& samples) override {
    Clock::time_point fits;
    server_->update([&] { fits = server_->take(samples); });
    server_->wait([&] { return !server_->stalled; }, milliseconds(60000));
    std::this_thread::sleep_until(fits);
    return !server_->write_fails;
  }
  void drain() override {
    server_->update([&] { server_->drained = true; });
  }

 private:
  std::shared_ptr<Server> server_;
};

bool all_signals_blocked() {
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH, SIGPIPE}) {
    if (!sigismember(&mask, sig)) return false;
  }
  return true;
}

sound::Connect connect_to(std::shared_ptr<Server> server) {
  return [server]() -> std::unique_ptr<sound::Player> {
    server->update([&] {
      ++server->connects;
      server->signals_blocked = all_signals_blocked();
    });
    server->wait([&] { return !server->hangs; }, milliseconds(60000));
    std::this_thread::sleep_for(server->connect_delay);
    if (!server->answers) return nullptr;
    return std::make_unique<FakePlayer>(server);
  };
}

// How long one call took.
template <typename Call>
milliseconds timed(Call call) {
  auto start = Clock::now();
  call();
  return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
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

// The number of threads in this process.
size_t thread_count() {
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    (void)entry;
    ++count;
  }
  return count;
}

// Asks for beeps as the console rings its bells: each one 150 ms after the last, `late` later.
std::vector<Clock::time_point> ask_at_the_bells_pace(sound::BeepLine& line, int beeps,
                                                     milliseconds late) {
  std::vector<Clock::time_point> asked;
  for (int i = 0; i < beeps; ++i) {
    if (i > 0) std::this_thread::sleep_until(asked.back() + milliseconds(150) + late);
    asked.push_back(Clock::now());
    line.request_beep();
  }
  return asked;
}

// Two runs of six beeps, the line left alone between them: each run reaches the server as one
// unbroken stream, its tones whole and exactly a beep apart, each soon after its bell.
TEST(BeepLine, BeepsAtTheBellsPaceKeepTheStreamFedAndFollowOneAnotherExactly) {
  const std::vector<int16_t> beep = engine::beep_samples();
  for (milliseconds late : {milliseconds(0), milliseconds(3)}) {
    auto server = std::make_shared<Server>();
    std::vector<Clock::time_point> asked;
    {
      sound::BeepLine line(connect_to(server), 2000);
      ASSERT_TRUE(server->wait([&] { return server->connects == 1; }));
      std::this_thread::sleep_for(milliseconds(50));
      asked = ask_at_the_bells_pace(line, 6, late);
      // Once the run is over the line stops writing.
      std::this_thread::sleep_until(asked.back() + milliseconds(1500));
      size_t writes = 0;
      server->update([&] { writes = server->writes.size(); });
      std::this_thread::sleep_for(milliseconds(200));
      server->update([&] { EXPECT_EQ(server->writes.size(), writes); });
      std::vector<Clock::time_point> second = ask_at_the_bells_pace(line, 6, late);
      asked.insert(asked.end(), second.begin(), second.end());
    }
    ASSERT_TRUE(server->wait([&] { return server->freed; }));
    EXPECT_TRUE(server->drained);
    std::vector<size_t> starts = beep_starts(server->stream);
    ASSERT_EQ(starts.size(), 12u) << late.count();
    // It ran dry once, between the runs.
    ASSERT_EQ(server->dry_at.size(), 1u) << late.count();
    EXPECT_GT(server->dry_at[0], starts[5] + beep.size()) << late.count();
    EXPECT_LT(server->dry_at[0], starts[6]) << late.count();
    for (size_t i = 0; i < starts.size(); ++i) {
      std::vector<int16_t> heard(
          server->stream.begin() + static_cast<std::ptrdiff_t>(starts[i]),
          server->stream.begin() + static_cast<std::ptrdiff_t>(
                                       std::min(starts[i] + beep.size(), server->stream.size())));
      EXPECT_EQ(heard, beep) << late.count() << " ms late, beep " << i;
      if (i % 6 > 0) {
        EXPECT_EQ(starts[i] - starts[i - 1], beep.size()) << late.count() << " ms late, " << i;
      }
    }
    for (size_t i = 0; i < starts.size(); ++i) {
      auto after_ask = server->played_at(starts[i]) - asked[i];
      EXPECT_GE(after_ask, milliseconds(0)) << i;
      EXPECT_LE(after_ask, milliseconds(100)) << i;
    }
  }
}

TEST(BeepLine, ConnectsOnAThreadWithEverySignalBlocked) {
  auto server = std::make_shared<Server>();
  sigset_t before, after;
  pthread_sigmask(SIG_BLOCK, nullptr, &before);
  {
    sound::BeepLine line(connect_to(server), 2000);
    pthread_sigmask(SIG_BLOCK, nullptr, &after);
    ASSERT_TRUE(server->wait([&] { return server->signals_blocked; }));
  }
  ASSERT_TRUE(server->wait([&] { return server->freed; }));
  // The caller's own mask is as it was: it goes on taking its signals.
  for (int sig : {SIGINT, SIGTERM, SIGTSTP, SIGWINCH}) {
    EXPECT_EQ(sigismember(&after, sig), sigismember(&before, sig)) << sig;
  }
}

TEST(BeepLine, NoServerInTimeMeansSilentBeepsThatNeverWait) {
  struct Case {
    const char* what;
    int connect_ms;
    bool answers;
  } cases[] = {
      {"no server", 0, false},
      {"a server too slow to answer", 400, true},
  };
  for (const Case& c : cases) {
    auto server = std::make_shared<Server>();
    server->connect_delay = milliseconds(c.connect_ms);
    server->answers = c.answers;
    {
      sound::BeepLine line(connect_to(server), 100);
      std::this_thread::sleep_for(milliseconds(150));
      for (int i = 0; i < 6; ++i) EXPECT_LT(timed([&] { line.request_beep(); }), milliseconds(20));
    }
    // The line's thread ends on its own, freeing a connection that came too late.
    bool freed = server->wait([&] { return server->freed; }, milliseconds(c.answers ? 5000 : 0));
    EXPECT_EQ(freed, c.answers) << c.what;
    EXPECT_TRUE(server->writes.empty()) << c.what;
    EXPECT_FALSE(server->drained) << c.what;
  }
}

TEST(BeepLine, AStalledServerNeitherBlocksTheCallerNorPilesUpBeeps) {
  auto server = std::make_shared<Server>();
  server->stalled = true;
  auto line = std::make_unique<sound::BeepLine>(connect_to(server), 2000);
  line->request_beep();
  ASSERT_TRUE(server->wait([&] { return server->writes.size() == 1; }));
  for (int i = 0; i < 50; ++i) EXPECT_LT(timed([&] { line->request_beep(); }), milliseconds(20));
  EXPECT_LT(timed([&] { line.reset(); }), milliseconds(20));
  server->update([&] { server->stalled = false; });
  ASSERT_TRUE(server->wait([&] { return server->freed; }));
  // The one being written and a short queue: not the fifty asked for meanwhile.
  EXPECT_GE(beep_starts(server->stream).size(), 2u);
  EXPECT_LE(beep_starts(server->stream).size(), 9u);
}

TEST(BeepLine, AFailedWriteEndsThePlaying) {
  auto server = std::make_shared<Server>();
  server->write_fails = true;
  {
    sound::BeepLine line(connect_to(server), 2000);
    line.request_beep();
    ASSERT_TRUE(server->wait([&] { return server->writes.size() == 1; }));
    std::this_thread::sleep_for(milliseconds(50));
    for (int i = 0; i < 3; ++i) line.request_beep();
  }
  ASSERT_TRUE(server->wait([&] { return server->freed; }));
  EXPECT_EQ(server->writes.size(), 1u);
  EXPECT_FALSE(server->drained);
}

// A server that takes the connection and never answers, countdown after countdown: the one
// connection waits, the later lines start no other and their beeps are silent at once.
TEST(BeepLine, AServerThatNeverAnswersHoldsOneConnectionForTheWholeProgram) {
  auto hanging = std::make_shared<Server>();
  hanging->hangs = true;
  const size_t threads = thread_count();
  const auto opened = Clock::now();
  {
    sound::BeepLine first(connect_to(hanging), 100);
    ASSERT_TRUE(hanging->wait([&] { return hanging->connects == 1; }));
    first.request_beep();
  }
  auto answering = std::make_shared<Server>();
  for (int line = 0; line < 20; ++line) {
    sound::BeepLine later(connect_to(answering), 100);
    for (int i = 0; i < 6; ++i) EXPECT_LT(timed([&] { later.request_beep(); }), milliseconds(20));
  }
  EXPECT_LE(thread_count(), threads + 1);
  EXPECT_EQ(hanging->connects, 1);
  EXPECT_EQ(answering->connects, 0);
  // When the connection at last comes, too late, it is freed unused and the next line connects.
  std::this_thread::sleep_until(opened + milliseconds(200));
  hanging->update([&] { hanging->hangs = false; });
  ASSERT_TRUE(hanging->wait([&] { return hanging->freed; }));
  EXPECT_TRUE(hanging->writes.empty());
  {
    sound::BeepLine next(connect_to(answering), 2000);
    next.request_beep();
    ASSERT_TRUE(answering->wait([&] { return !answering->writes.empty(); }));
  }
  ASSERT_TRUE(answering->wait([&] { return answering->freed; }));
  EXPECT_EQ(answering->connects, 1);
}

}  // namespace
