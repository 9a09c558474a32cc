// A private PulseAudio server with a null sink, on a socket of its own, and a recording of
// everything played on it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/pty_session.h"

namespace testing_support {

constexpr int kRecordingRate = 48000;  // signed 16-bit, one channel

class SoundServer {
 public:
  // Starts the server and waits until it takes connections.
  SoundServer();
  // Stops the recorder and the server, however the test went.
  ~SoundServer();
  SoundServer(const SoundServer&) = delete;
  SoundServer& operator=(const SoundServer&) = delete;

  // Why the server or the recorder could not start; empty while all is well.
  const std::string& error() const { return error_; }
  // The server's address in libpulse's PULSE_SERVER form.
  std::string address() const;
  // Records the sink's monitor; returns once the recording is running.
  bool start_recording();
  // The file the recording grows in: signed 16-bit samples.
  std::string recording_path() const { return folder_.file("rec.raw"); }
  // Stops the recorder and returns what it recorded.
  std::vector<int16_t> stop_recording();

 private:
  bool wait_for_socket();
  void fail(const std::string& why);

  TempFolder folder_;
  pid_t server_ = -1;
  pid_t recorder_ = -1;
  std::string error_;
};

}  // namespace testing_support
