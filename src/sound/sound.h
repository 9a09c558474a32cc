// Beeps through the desktop's sound server, where one answers. The server's library is loaded
// at run time, and everything that may block (connecting, writing) runs on a thread of its
// own: the program never waits on the sound, and a missing or failing server costs nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace sound {

// A connection to a sound server that plays samples.
class Player {
 public:
  virtual ~Player() = default;
  // Blocks while the server's buffer is full; false once the connection has failed.
  virtual bool write(const std::vector<int16_t>& samples) = 0;
  // Blocks until what was written has been played.
  virtual void drain() = 0;
};

// Connects, however long it takes; null when no server answers.
using Connect = std::function<std::unique_ptr<Player>()>;

// Connects to the sound server through libpulse-simple, if the library is there.
std::unique_ptr<Player> connect_to_server();

// A line to the sound server for a run of beeps. It connects and plays on a thread of its
// own, created with every signal blocked so that signals keep reaching the program's thread.
// While beeps come, it keeps the server's stream fed with silence between them.
class BeepLine {
 public:
  // A connection not made within limit_ms is given up: the beeps are then silent. So are they
  // while another line's connection is still being made: one waits at a time in the program.
  BeepLine(Connect connect, int limit_ms);
  // Closes the line without waiting: beeps already asked for still play, then the thread
  // frees the connection and ends on its own.
  ~BeepLine();
  BeepLine(const BeepLine&) = delete;
  BeepLine& operator=(const BeepLine&) = delete;

  // Asks for one beep and returns at once.
  void request_beep();

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace sound
