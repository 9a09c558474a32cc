#include "sound/sound.h"

#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <system_error>
#include <thread>
#include <utility>

#include "engine/tone.h"
#include "process/thread_signals.h"
#include "sound/server_address.h"

namespace sound {

struct BeepLine::Shared {
  enum class State { connecting, ready, failed };
  std::mutex mutex;
  std::condition_variable wake;
  State state = State::connecting;
  int64_t deadline_ms = 0;
  int beeps = 0;  // asked for, not yet written
  bool closing = false;
  // Where in the stream the last beep written ends its tone, and how much of the stream has
  // surely played: all but a buffer of what the server has taken.
  size_t tone_end = 0;
  size_t played = 0;
};

struct Server::Lines {
  std::mutex mutex;
  bool served = false;                     // the thread lives
  std::shared_ptr<BeepLine::Shared> next;  // opened meanwhile: served next, if still in time
};

namespace {

using Shared = BeepLine::Shared;
using Lines = Server::Lines;
using State = Shared::State;

// More than an alarm's six: a stalled server must not pile up beeps to play much later.
constexpr int kMostQueued = 8;
// How much the server is asked to take at a time once its buffer is full.
constexpr int kRefillMs = 10;
// A stream that runs dry between beeps loses the start of the next tone, fade and all, and
// sounds it late. So during a run of beeps the line keeps writing: a beep asked for by the time
// the previous one's silence is written follows it at once, else silence is fed in short pieces
// until one is.
constexpr int kFeedMs = 5;
// Silence before the first beep of a run. It delays the run's tones behind their bells by as
// much, so that beeps asked for at the bell's pace, up to 30 ms late on a busy machine, still
// come before the previous beep's silence is written (which ends a buffer before it plays),
// and follow it exactly.
constexpr int kLeadMs = kBufferMs + 30;
// Silence fed this long without a beep ends the run: the stream may then run dry.
constexpr int kRunMs = 1000;

// The few parts of libpulse-simple's C interface used here, as the library declares them.
struct PaSampleSpec {
  int format;
  uint32_t rate;
  uint8_t channels;
};
struct PaBufferAttr {
  uint32_t maxlength, tlength, prebuf, minreq, fragsize;
};
constexpr int kPaSampleS16le = 3;
constexpr int kPaStreamPlayback = 1;
constexpr uint32_t kPaDefault = UINT32_MAX;

using PaSimpleNew = void* (*)(const char*, const char*, int, const char*, const char*,
                              const PaSampleSpec*, const void*, const PaBufferAttr*, int*);
using PaSimpleWrite = int (*)(void*, const void*, size_t, int*);
using PaSimpleDrain = int (*)(void*, int*);
using PaSimpleFree = void (*)(void*);

struct PulseSimple {
  PaSimpleNew open = nullptr;
  PaSimpleWrite write = nullptr;
  PaSimpleDrain drain = nullptr;
  PaSimpleFree free = nullptr;
};

template <typename Function>
Function symbol(void* library, const char* name) {
  return reinterpret_cast<Function>(dlsym(library, name));
}

// The library stays loaded once opened: its threads may outlive any one connection.
bool load(PulseSimple& api) {
  void* library = dlopen("libpulse-simple.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!library) return false;
  api.open = symbol<PaSimpleNew>(library, "pa_simple_new");
  api.write = symbol<PaSimpleWrite>(library, "pa_simple_write");
  api.drain = symbol<PaSimpleDrain>(library, "pa_simple_drain");
  api.free = symbol<PaSimpleFree>(library, "pa_simple_free");
  return api.open && api.write && api.drain && api.free;
}

// libpulse's error codes (its PA_ERR_* values) as the errno values that say the same.
int errno_of(int pulse_error) {
  switch (pulse_error) {
    case 1:  // PA_ERR_ACCESS
      return EACCES;
    case 5:  // PA_ERR_NOENTITY
      return ENOENT;
    case 6:  // PA_ERR_CONNECTIONREFUSED
      return ECONNREFUSED;
    case 8:  // PA_ERR_TIMEOUT
      return ETIMEDOUT;
    case 11:  // PA_ERR_CONNECTIONTERMINATED
      return ECONNRESET;
    default:
      return EIO;
  }
}

size_t samples_for_ms(int ms) {
  return static_cast<size_t>(engine::kBeepRate / 1000 * ms);
}

uint32_t bytes_for_ms(int ms) {
  return static_cast<uint32_t>(samples_for_ms(ms) * sizeof(int16_t));
}

class PulsePlayer final : public Player {
 public:
  PulsePlayer(const PulseSimple& api, void* stream) : api_(api), stream_(stream) {}
  ~PulsePlayer() override { api_.free(stream_); }
  PulsePlayer(const PulsePlayer&) = delete;
  PulsePlayer& operator=(const PulsePlayer&) = delete;

  process::Outcome write(const std::vector<int16_t>& samples) override {
    int error = 0;
    if (api_.write(stream_, samples.data(), samples.size() * sizeof(int16_t), &error) == 0) {
      return process::Outcome::worked();
    }
    return process::Outcome::failed("pa_simple_write", errno_of(error));
  }

  // The line is closing: a drain that fails only means the last silence may be cut, and no
  // one is left to tell.
  void drain() override {
    int error = 0;
    (void)api_.drain(stream_, &error);
  }

 private:
  PulseSimple api_;
  void* stream_;
};

// A connection still not made by the deadline is given up: it is freed when it comes.
void expire_if_late(Shared& shared, int64_t now_ms) {
  if (shared.state == State::connecting && now_ms > shared.deadline_ms) {
    shared.state = State::failed;
  }
}

// Settles how the connection ended: ready only when made in time and not given up meanwhile.
bool start(Shared& shared, bool connected, int64_t now_ms) {
  std::lock_guard lock(shared.mutex);
  expire_if_late(shared, now_ms);
  bool in_time = shared.state == State::connecting;
  shared.state = connected && in_time ? State::ready : State::failed;
  return shared.state == State::ready;
}

// One piece of the stream; a beep's tone ends a beep's silence before its end.
struct Piece {
  const std::vector<int16_t>* samples;
  bool beep;
};

// What the line writes, and when: the beeps of a run one after another, silence between them.
class Feed {
 public:
  Feed()
      : beep_(engine::beep_samples()),
        first_beep_(samples_for_ms(kLeadMs), 0),
        silence_(samples_for_ms(kFeedMs), 0) {
    first_beep_.insert(first_beep_.end(), beep_.begin(), beep_.end());
  }

  // Waits for the next piece to write; none once the line is closed and every beep asked for
  // is written.
  Piece next(Shared& shared, std::unique_lock<std::mutex>& lock, Runtime& runtime) {
    bool run_over = silent_ms_ >= kRunMs;
    if (run_over) {
      runtime.wait(lock, shared.wake, [&] { return shared.beeps > 0 || shared.closing; });
    }
    if (shared.beeps > 0) {
      --shared.beeps;
      silent_ms_ = 0;
      return {run_over ? &first_beep_ : &beep_, true};
    }
    if (shared.closing) return {nullptr, false};
    silent_ms_ += kFeedMs;
    return {&silence_, false};
  }

 private:
  std::vector<int16_t> beep_;
  std::vector<int16_t> first_beep_;
  std::vector<int16_t> silence_;
  int silent_ms_ = kRunMs;  // fed since the last beep; nothing is played before the first
};

void play(Shared& shared, Player& player, Runtime& runtime) {
  Feed feed;
  const size_t beep_silence = samples_for_ms(engine::kBeepSilenceMs);
  const size_t buffer = samples_for_ms(kBufferMs);
  size_t written = 0;
  std::unique_lock lock(shared.mutex);
  for (Piece piece = feed.next(shared, lock, runtime); piece.samples;
       piece = feed.next(shared, lock, runtime)) {
    if (piece.beep) shared.tone_end = written + piece.samples->size() - beep_silence;
    lock.unlock();
    // A failed write silences the line; below the dialogues there is no one to tell why.
    bool taken = player.write(*piece.samples).ok();
    lock.lock();
    if (!taken) {
      shared.state = State::failed;
      shared.beeps = 0;
      return;
    }
    written += piece.samples->size();
    shared.played = written > buffer ? written - buffer : 0;
  }
  lock.unlock();
  player.drain();
}

// A line closed, or given up while it waited its turn, needs no connection.
bool still_wanted(Shared& shared, int64_t now_ms) {
  std::lock_guard lock(shared.mutex);
  expire_if_late(shared, now_ms);
  return shared.state == State::connecting && !shared.closing;
}

void give_up(Shared& shared) {
  std::lock_guard lock(shared.mutex);
  shared.state = State::failed;
}

// Each line's connection is freed before the next is made, or the thread says it has ended.
void serve(Lines& lines, std::shared_ptr<Shared> line, const Connect& connect, Runtime& runtime) {
  while (line) {
    if (still_wanted(*line, runtime.now_ms())) {
      // Without a connection the beeps are silent, whatever the reason: the bell still rings.
      process::Result<std::unique_ptr<Player>> player = connect();
      if (start(*line, player.ok(), runtime.now_ms())) play(*line, *player.value, runtime);
    }
    std::lock_guard lock(lines.mutex);
    line = std::exchange(lines.next, nullptr);
    lines.served = line != nullptr;
  }
}

class SystemRuntime final : public Runtime {
 public:
  int64_t now_ms() override {
    auto since = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  }

  // The thread, and any thread the library starts from it, has every signal blocked but its
  // own faults: signals are the program's thread's to handle.
  process::Outcome start_thread(std::function<void()> body) override {
    sigset_t blocked = process::helper_thread_signals();
    sigset_t previous;
    if (int error = pthread_sigmask(SIG_SETMASK, &blocked, &previous)) {
      return process::Outcome::failed("pthread_sigmask", error);
    }
    process::Outcome started = process::Outcome::worked();
    try {
      std::thread(std::move(body)).detach();
    } catch (const std::system_error& failure) {
      started = process::Outcome::failed("pthread_create", failure.code().value());
    }
    if (int error = pthread_sigmask(SIG_SETMASK, &previous, nullptr)) {
      return process::Outcome::failed("pthread_sigmask", error);
    }
    return started;
  }

  void wait(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
            const std::function<bool()>& ready) override {
    wake.wait(lock, ready);
  }
};

}  // namespace

process::Result<std::unique_ptr<Player>> connect_to_server() {
  process::Result<std::string> server = server_to_reach(server_places());
  if (!server.ok()) return {nullptr, server.outcome};
  PulseSimple api;
  if (!load(api))
    return {nullptr, process::Outcome::failed("dlopen libpulse-simple.so.0", ELIBACC)};
  const PaSampleSpec sample_format = {kPaSampleS16le, engine::kBeepRate, 1};
  const PaBufferAttr buffer = {kPaDefault, bytes_for_ms(kBufferMs), bytes_for_ms(kBufferMs),
                               bytes_for_ms(kRefillMs), kPaDefault};
  int error = 0;
  void* stream = api.open(server.value.c_str(), "Marrowtindale", kPaStreamPlayback, nullptr,
                          "Allarme", &sample_format, nullptr, &buffer, &error);
  if (!stream) return {nullptr, process::Outcome::failed("pa_simple_new", errno_of(error))};
  return {std::make_unique<PulsePlayer>(api, stream)};
}

std::shared_ptr<Runtime> system_runtime() {
  return std::make_shared<SystemRuntime>();
}

Server::Server(Connect connect, std::shared_ptr<Runtime> runtime)
    : connect_(std::move(connect)),
      runtime_(std::move(runtime)),
      lines_(std::make_shared<Lines>()) {}

BeepLine::BeepLine(Server& server, int limit_ms)
    : shared_(std::make_shared<Shared>()), runtime_(server.runtime_) {
  shared_->deadline_ms = runtime_->now_ms() + limit_ms;
  std::shared_ptr<Lines> lines = server.lines_;
  {
    std::lock_guard lock(lines->mutex);
    if (lines->served) {  // the thread still serves another line: this one waits its turn
      if (lines->next) give_up(*lines->next);
      lines->next = shared_;
      return;
    }
    lines->served = true;
  }
  auto body = [lines, shared = shared_, connect = server.connect_, runtime = runtime_] {
    serve(*lines, shared, connect, *runtime);
  };
  if (!runtime_->start_thread(std::move(body)).ok()) {
    std::lock_guard lock(lines->mutex);
    lines->served = false;
    give_up(*shared_);
    if (lines->next) give_up(*std::exchange(lines->next, nullptr));
  }
}

BeepLine::~BeepLine() {
  std::lock_guard lock(shared_->mutex);
  shared_->closing = true;
  shared_->wake.notify_one();
}

void BeepLine::request_beep() {
  std::lock_guard lock(shared_->mutex);
  expire_if_late(*shared_, runtime_->now_ms());
  if (shared_->state == State::failed || shared_->beeps >= kMostQueued) return;
  ++shared_->beeps;
  shared_->wake.notify_one();
}

bool BeepLine::beeps_heard() {
  std::lock_guard lock(shared_->mutex);
  expire_if_late(*shared_, runtime_->now_ms());
  if (shared_->state == State::failed) return true;
  return shared_->beeps == 0 && shared_->played >= shared_->tone_end;
}

}  // namespace sound
