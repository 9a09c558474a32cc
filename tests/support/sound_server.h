// A private sound server with a null sink, on a socket of its own, and a recording of
// everything played on it: PulseAudio, or PipeWire with its Pulse server.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/pty_session.h"

namespace testing_support {

constexpr int kRecordingRate = 48000;  // signed 16-bit, one channel

enum class SoundServerKind { pulseaudio, pipewire };

class SoundServer {
 public:
  // Starts the server and waits until it takes connections.
  explicit SoundServer(SoundServerKind kind = SoundServerKind::pulseaudio);
  // Stops the recorder and the server, however the test went.
  ~SoundServer();
  SoundServer(const SoundServer&) = delete;
  SoundServer& operator=(const SoundServer&) = delete;

  // The programs this kind of server needs that are not installed, by name; empty when all are.
  static std::string missing(SoundServerKind kind);

  // Why the server or the recorder could not start; empty while all is well.
  const std::string& error() const { return error_; }
  // The server's address in libpulse's PULSE_SERVER form.
  std::string address() const;
  // Records the sink's monitor; returns once the recording is running.
  bool start_recording();
  // How many samples the recording holds so far.
  size_t samples_recorded() const;
  // Stops the recorder and returns what it recorded.
  std::vector<int16_t> stop_recording();
  // Stops the server's processes, as SIGSTOP does: connections stay, nothing is taken or
  // answered until it goes on.
  void freeze(bool frozen);

 private:
  void start_pulseaudio();
  void start_pipewire();
  std::string make_runtime_folder();
  bool start_daemon(const std::vector<std::string>& argv, const std::string& socket);
  bool add_null_sink();
  void fail(const std::string& why);

  TempFolder folder_;
  std::string socket_;
  std::vector<std::pair<std::string, std::string>> env_;  // what every client of it needs
  std::vector<pid_t> daemons_;                            // in the order started
  pid_t recorder_ = -1;
  std::string error_;
};

}  // namespace testing_support
