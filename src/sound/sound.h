// Beeps through the desktop's sound server, where one answers. The server's library is loaded
// at run time, and everything that may block (connecting, writing) runs on a thread of its
// own: the program's thread never blocks on the sound, and a missing or failing server costs
// nothing.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "process/outcome.h"

namespace sound {

// The server's buffer a line asks for, large enough for a busy machine to refill it in time.
// PipeWire's Pulse server grants less (40 ms), PulseAudio all of it.
constexpr int kBufferMs = 60;

// A connection to a sound server that plays samples.
class Player {
 public:
  virtual ~Player() = default;
  // Returns once all of them fit in the server's buffer, at most kBufferMs of samples still to
  // play; failed once the connection has.
  virtual process::Outcome write(const std::vector<int16_t>& samples) = 0;
  // Blocks until what was written has been played.
  virtual void drain() = 0;
};

// Connects, however long it takes: a connection, or why there is none.
using Connect = std::function<process::Result<std::unique_ptr<Player>>()>;

// Connects through libpulse-simple, if the library is there, to the server server_to_reach
// names (sound/server_address.h); to none when it names none.
process::Result<std::unique_ptr<Player>> connect_to_server();

// What a line needs besides the server, as the console has its terminal: the clock, a thread of
// its own and the wait that thread makes for beeps. The program runs them on the steady clock
// and real threads; tests give fake time.
class Runtime {
 public:
  virtual ~Runtime() = default;
  virtual int64_t now_ms() = 0;
  // Starts `body` on a thread of its own, created with every signal blocked so that signals
  // keep reaching the program's thread, and returns at once.
  virtual process::Outcome start_thread(std::function<void()> body) = 0;
  // On that thread: waits until `ready()`, with `lock` held on entry and on return; `wake` is
  // notified, under the lock, whenever it may have become true.
  virtual void wait(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                    const std::function<bool()>& ready) = 0;
};

// The steady clock and real threads.
std::shared_ptr<Runtime> system_runtime();

// The sound server the program's alarms play through, made once at its start and passed down.
// One thread serves the lines, one at a time: a server that takes connections and then never
// answers, or stops taking samples, holds one thread and one connection however many lines
// are opened meanwhile.
class Server {
 public:
  Server(Connect connect, std::shared_ptr<Runtime> runtime);

  struct Lines;

 private:
  friend class BeepLine;

  Connect connect_;
  std::shared_ptr<Runtime> runtime_;
  // Shared with the thread, which may outlive the server while stuck in the sound library.
  std::shared_ptr<Lines> lines_;
};

// A line to the sound server for a run of beeps. It connects and plays on a thread of its
// own. While beeps come, it keeps the server's stream fed with silence between them.
class BeepLine {
 public:
  // A connection not made within limit_ms is given up: the beeps are then silent. A line
  // opened while the thread still serves another waits its turn within that time.
  BeepLine(Server& server, int limit_ms);
  // Closes the line without waiting: beeps already asked for still play, then the thread
  // frees the connection and ends on its own.
  ~BeepLine();
  BeepLine(const BeepLine&) = delete;
  BeepLine& operator=(const BeepLine&) = delete;

  // Asks for one beep and returns at once.
  void request_beep();
  // True once every beep asked for has been heard, or never will be: its tone and the server's
  // buffer after it have been taken, so the tone has played.
  bool beeps_heard();

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
  std::shared_ptr<Runtime> runtime_;
};

}  // namespace sound
