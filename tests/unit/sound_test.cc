#include "sound/sound.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "engine/tone.h"

namespace {

using namespace platform::sound;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// What a stand-in sound server saw, shared between the test and the line's thread.
struct Server {
  std::mutex mutex;
  std::condition_variable changed;
  // How it behaves.
  milliseconds connect_delay{0};
  bool answers = true;
  bool write_fails = false;
  bool stalled = false;  // writes block until the test lets them go
  // What happened.
  bool signals_blocked = false;
  std::vector<Clock::time_point> writes;
  std::vector<size_t> sizes;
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
};

class FakePlayer final : public Player {
 public:
  explicit FakePlayer(std::shared_ptr<Server> server) : server_(std::move(server)) {}
  ~FakePlayer() override {
    server_->update([&] { server_->freed = true; });
  }
  bool write(const std::vector<int16_t>& samples) override {
    server_->update([&] {
      server_->writes.push_back(Clock::now());
      server_->sizes.push_back(samples.size());
    });
    server_->wait([&] { return !server_->stalled; }, milliseconds(60000));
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

Connect connect_to(std::shared_ptr<Server> server) {
  return [server]() -> std::unique_ptr<Player> {
    server->update([&] { server->signals_blocked = all_signals_blocked(); });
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

TEST(BeepLine, EachBeepAskedForIsPlayedAtOnceThenDrainedAndFreed) {
  auto server = std::make_shared<Server>();
  std::vector<Clock::time_point> asked;
  {
    BeepLine line(connect_to(server), 2000);
    for (int i = 0; i < 3; ++i) {
      std::this_thread::sleep_for(milliseconds(100));
      asked.push_back(Clock::now());
      line.request_beep();
      ASSERT_TRUE(server->wait([&] { return server->writes.size() == asked.size(); }));
    }
  }
  ASSERT_TRUE(server->wait([&] { return server->freed; }));
  EXPECT_TRUE(server->drained);
  for (size_t i = 0; i < asked.size(); ++i) {
    // Asked for and written within the same moment, not at the next beep's turn.
    EXPECT_LT(server->writes[i] - asked[i], milliseconds(50)) << i;
    EXPECT_EQ(server->sizes[i], platform::beep_samples().size());
  }
}

TEST(BeepLine, ConnectsOnAThreadWithEverySignalBlocked) {
  auto server = std::make_shared<Server>();
  sigset_t before, after;
  pthread_sigmask(SIG_BLOCK, nullptr, &before);
  {
    BeepLine line(connect_to(server), 2000);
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
      BeepLine line(connect_to(server), 100);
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
  auto line = std::make_unique<BeepLine>(connect_to(server), 2000);
  line->request_beep();
  ASSERT_TRUE(server->wait([&] { return server->writes.size() == 1; }));
  for (int i = 0; i < 50; ++i) EXPECT_LT(timed([&] { line->request_beep(); }), milliseconds(20));
  EXPECT_LT(timed([&] { line.reset(); }), milliseconds(20));
  server->update([&] { server->stalled = false; });
  ASSERT_TRUE(server->wait([&] { return server->freed; }));
  // The one being written and a short queue: not the fifty asked for meanwhile.
  EXPECT_GE(server->writes.size(), 2u);
  EXPECT_LE(server->writes.size(), 9u);
}

TEST(BeepLine, AFailedWriteEndsThePlaying) {
  auto server = std::make_shared<Server>();
  server->write_fails = true;
  {
    BeepLine line(connect_to(server), 2000);
    line.request_beep();
    ASSERT_TRUE(server->wait([&] { return server->writes.size() == 1; }));
    std::this_thread::sleep_for(milliseconds(50));
    for (int i = 0; i < 3; ++i) line.request_beep();
  }
  ASSERT_TRUE(server->wait([&] { return server->freed; }));
  EXPECT_EQ(server->writes.size(), 1u);
  EXPECT_FALSE(server->drained);
}

}  // namespace
