// The beep line's thread on fake time, and fake sound servers that play on it. Time moves only
// when the test moves it; before it does, and at each moment on the way that a line's thread
// waits for, the thread runs until it waits again. So a test sees the same interleaving of
// bells and writes every time, however busy the machine.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/tone.h"
#include "sound/server_address.h"
#include "sound/sound.h"
#include "unit/fake_terminal.h"

namespace testing_support {

constexpr int64_t kNever = INT64_MAX;

class FakeSoundTime final : public sound::Runtime,
                            public std::enable_shared_from_this<FakeSoundTime> {
 public:
  explicit FakeSoundTime(int64_t start_ms = 1000) : now_(start_ms) {}

  // The line's side.
  int64_t now_ms() override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  // A real thread, started as the program starts its own, that time knows of from now on.
  process::Outcome start_thread(std::function<void()> body) override {
    {
      std::lock_guard lock(mutex_);
      ++threads_;
      ++started_;
    }
    auto time = shared_from_this();
    process::Outcome started = real_->start_thread([time, body = std::move(body)] {
      body();
      std::lock_guard lock(time->mutex_);
      --time->threads_;
      time->changed_.notify_all();
    });
    if (!started.ok()) {
      std::lock_guard lock(mutex_);
      --threads_;
    }
    return started;
  }
  // A line waits for beeps: it looks again each time the test lets the threads run.
  void wait(std::unique_lock<std::mutex>& line_lock, std::condition_variable&,
            const std::function<bool()>& ready) override {
    while (!ready()) {
      std::unique_lock lock(mutex_);
      uint64_t seen = settle_waiting();
      line_lock.unlock();
      changed_.wait(lock, [&] { return generation_ != seen; });
      lock.unlock();
      line_lock.lock();
    }
  }

  // A fake server's side, on the line's thread: blocks until the fake time reaches
  // `wakes_at()`, which the test may change (kNever: only the test lets it go). `wakes_at` is
  // called with the time's lock held.
  void block_until(const std::function<int64_t()>& wakes_at) {
    std::unique_lock lock(mutex_);
    waiting_.push_back(&wakes_at);
    while (now_ < wakes_at()) {
      uint64_t seen = settle_waiting();
      changed_.wait(lock, [&] { return generation_ != seen; });
    }
    waiting_.remove(&wakes_at);
  }

  // The test's side. Lets the threads run until each waits again, or ends.
  void settle() {
    std::unique_lock lock(mutex_);
    ++generation_;
    settled_ = 0;
    changed_.notify_all();
    // Far longer than any thread runs between its waits: only a fault of the line gets here.
    if (!changed_.wait_for(lock, std::chrono::seconds(20), [&] { return settled_ >= threads_; })) {
      std::fputs("a beep line's thread neither waits on fake time nor ends\n", stderr);
      std::abort();
    }
  }
  // Moves time on to `to_ms`, the threads running at each moment they wait for on the way.
  void advance_to(int64_t to_ms) {
    for (;;) {
      settle();
      std::lock_guard lock(mutex_);
      int64_t next = next_wake_locked();
      if (next > to_ms) {
        now_ = std::max(now_, to_ms);
        break;
      }
      now_ = next;
    }
    settle();
  }
  void advance(int64_t ms) { advance_to(now_ms() + ms); }
  // When time alone next lets a waiting thread go.
  int64_t next_wake() {
    std::lock_guard lock(mutex_);
    return next_wake_locked();
  }
  // The line threads alive, and started since the time was made.
  int threads() {
    std::lock_guard lock(mutex_);
    return threads_;
  }
  int threads_started() {
    std::lock_guard lock(mutex_);
    return started_;
  }
  // Reads or changes the fakes' state, which the time's lock guards, then lets the threads run.
  template <typename Change>
  void update(Change change) {
    {
      std::lock_guard lock(mutex_);
      change();
    }
    settle();
  }
  template <typename Look>
  auto look(Look read) {
    std::lock_guard lock(mutex_);
    return read();
  }
  int64_t now_locked() const { return now_; }

 private:
  // A thread about to wait has looked at the present; the lock is held.
  uint64_t settle_waiting() {
    ++settled_;
    changed_.notify_all();
    return generation_;
  }
  int64_t next_wake_locked() {
    int64_t next = kNever;
    for (const std::function<int64_t()>* wakes_at : waiting_) next = std::min(next, (*wakes_at)());
    return next;
  }

  std::shared_ptr<sound::Runtime> real_ = sound::system_runtime();
  std::mutex mutex_;
  std::condition_variable changed_;
  int64_t now_;
  uint64_t generation_ = 0;
  int threads_ = 0;
  int started_ = 0;
  int settled_ = 0;  // threads waiting that have looked since the test last let them run
  std::list<const std::function<int64_t()>*> waiting_;
};

// A sound server on fake time. Like a real one it plays what it is given from a buffer of the
// length the line asks for: a write returns once what it brought fits in the buffer, and a
// buffer left empty runs dry. Every field is read and changed under the time's lock.
class FakeSoundServer : public std::enable_shared_from_this<FakeSoundServer> {
 public:
  static constexpr int kPerMs = engine::kBeepRate / 1000;

  explicit FakeSoundServer(std::shared_ptr<FakeSoundTime> time) : time_(std::move(time)) {}

  // How it behaves.
  int64_t connect_ms = 0;  // how long connecting takes
  bool answers = true;
  bool hangs = false;    // connecting waits until the test lets it go
  bool stalled = false;  // writes wait until the test lets them go
  bool write_fails = false;
  // What happened.
  int connects = 0;
  bool signals_blocked = false;
  struct Write {
    size_t at;         // where in the stream its samples went
    int64_t plays_ms;  // when the first of them played
  };
  std::vector<Write> writes;
  std::vector<int16_t> stream;  // everything written, one sample after another
  std::vector<size_t> dry_at;   // where in the stream it ran dry and went quiet
  bool drained = false;
  bool freed = false;

  // When a sample of the stream played, in milliseconds and parts of one.
  double played_ms(size_t sample) const {
    auto write = std::find_if(writes.rbegin(), writes.rend(),
                              [&](const Write& w) { return w.at <= sample; });
    return static_cast<double>(write->plays_ms) + static_cast<double>(sample - write->at) / kPerMs;
  }

  sound::Connect connect() {
    return [server = shared_from_this()] { return server->connect_now(); };
  }

 private:
  class Player final : public sound::Player {
   public:
    explicit Player(std::shared_ptr<FakeSoundServer> server) : server_(std::move(server)) {}
    ~Player() override {
      server_->time_->look([&] { return server_->freed = true; });
    }
    process::Outcome write(const std::vector<int16_t>& samples) override {
      FakeSoundServer& s = *server_;
      int64_t fits = s.time_->look([&] { return s.take(samples); });
      s.time_->block_until([&] { return s.stalled ? kNever : fits; });
      if (s.time_->look([&] { return s.write_fails; })) {
        return process::Outcome::failed("pa_simple_write", ECONNRESET);
      }
      return process::Outcome::worked();
    }
    void drain() override {
      FakeSoundServer& s = *server_;
      int64_t played = s.time_->look([&] { return s.started_ms_ + ms_of(s.stream.size()); });
      s.time_->block_until([&] { return s.stalled ? kNever : played; });
      s.time_->look([&] { return s.drained = true; });
    }

   private:
    std::shared_ptr<FakeSoundServer> server_;
  };

  static int64_t ms_of(size_t samples) { return static_cast<int64_t>(samples / kPerMs); }

  process::Result<std::unique_ptr<sound::Player>> connect_now() {
    int64_t answers_at = time_->look([&] {
      ++connects;
      signals_blocked = all_signals_blocked();
      return time_->now_locked() + connect_ms;
    });
    time_->block_until([&] { return hangs ? kNever : answers_at; });
    if (!time_->look([&] { return answers; })) {
      return {nullptr, process::Outcome::failed("pa_simple_new", ECONNREFUSED)};
    }
    return {std::make_unique<Player>(shared_from_this())};
  }

  // Takes samples into the stream; says when the last of them fits in the buffer.
  int64_t take(const std::vector<int16_t>& samples) {
    const int64_t now = time_->now_locked();
    if (stream.empty()) {
      started_ms_ = now;
    } else if (started_ms_ + ms_of(stream.size()) < now) {
      dry_at.push_back(stream.size());
      started_ms_ = now - ms_of(stream.size());  // playing resumes with these samples
    }
    writes.push_back({stream.size(), started_ms_ + ms_of(stream.size())});
    stream.insert(stream.end(), samples.begin(), samples.end());
    return started_ms_ + std::max<int64_t>(0, ms_of(stream.size()) - sound::kBufferMs);
  }

  static bool all_signals_blocked() {
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH, SIGPIPE}) {
      if (!sigismember(&mask, sig)) return false;
    }
    return true;
  }

  std::shared_ptr<FakeSoundTime> time_;
  int64_t started_ms_ = 0;  // when the stream's first sample played, had it never run dry
};

// A fake terminal on the sound's fake time: while the console waits, a line's thread acts at
// each moment it waits for, so bells and tones keep in step.
class SoundTimedTerminal final : public FakeTerminal {
 public:
  explicit SoundTimedTerminal(std::shared_ptr<FakeSoundTime> time) : time_(std::move(time)) {
    time_->advance_to(now_ms());
  }

  console::WaitResult wait(console::WaitFor what, int timeout_ms, int fd) override {
    const int64_t limit = timeout_ms < 0 ? kNever : now_ms() + timeout_ms;
    for (;;) {
      time_->advance_to(now_ms());
      int64_t step_to = std::min(limit, time_->next_wake());
      int step = step_to == kNever ? -1 : static_cast<int>(step_to - now_ms());
      console::WaitResult result = FakeTerminal::wait(what, step, fd);
      time_->advance_to(now_ms());
      if (result.event != console::TerminalEvent::timeout || now_ms() >= limit) return result;
    }
  }

 private:
  std::shared_ptr<FakeSoundTime> time_;
};

// No sound server, found at once on the caller's own thread: nothing of the alarm happens
// outside the dialogue's fake time.
class NoSoundRuntime final : public sound::Runtime {
 public:
  int64_t now_ms() override { return 0; }
  process::Outcome start_thread(std::function<void()> body) override {
    body();
    return process::Outcome::worked();
  }
  void wait(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
            const std::function<bool()>& ready) override {
    wake.wait(lock, ready);
  }
};

inline sound::Server no_sound_server() {
  return sound::Server(
      [] {
        return process::Result<std::unique_ptr<sound::Player>>{
            nullptr, process::Outcome::failed(sound::kNoServerStep, ENOENT)};
      },
      std::make_shared<NoSoundRuntime>());
}

}  // namespace testing_support
