// A dialogue run in-process over the fake terminal and clock: the console, standard input and
// output (the terminal, or bytes held in memory) and no sound server, with the screen read back
// through a terminal emulator.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/console.h"
#include "dialogue/context.h"
#include "process/program_end.h"
#include "streams/byte_streams.h"
#include "streams/text_streams.h"
#include "support/temp_folder.h"
#include "support/vterm_screen.h"
#include "unit/fake_sound.h"
#include "unit/fake_terminal.h"

namespace testing_support {

// Standard input from a file: all of it in one chunk, then its end, or a read that fails with
// `error` when that is not 0.
class HeldInput final : public streams::ByteSource {
 public:
  HeldInput(std::string bytes, int error) : bytes_(std::move(bytes)), error_(error) {}
  process::Outcome read(std::string& chunk) override {
    chunk = taken_ ? "" : bytes_;
    taken_ = true;
    if (chunk.empty() && error_ != 0) return process::Outcome::failed("read", error_);
    return process::Outcome::worked();
  }

 private:
  std::string bytes_;
  int error_;
  bool taken_ = false;
};

// Standard output into a file, which takes `room` bytes and then fails as a full disk does.
class HeldOutput final : public streams::ByteSink {
 public:
  process::Outcome write(std::string_view bytes) override {
    size_t taken = std::min(bytes.size(), room);
    written += bytes.substr(0, taken);
    room -= taken;
    return taken == bytes.size() ? process::Outcome::worked()
                                 : process::Outcome::failed("write", ENOSPC);
  }

  std::string written;
  size_t room = SIZE_MAX;
};

// A terminal that lets a test act when a text is written, as a person reacting to the screen.
class WatchedTerminal : public FakeTerminal {
 public:
  void write(std::string_view bytes) override {
    FakeTerminal::write(bytes);
    if (on_write) on_write(bytes);
  }
  std::function<void(std::string_view)> on_write;
};

struct StreamsSetup {
  std::optional<std::string> input;  // standard input from these bytes, not the terminal
  bool output_held = false;          // standard output into memory, not the terminal
  int input_error = 0;               // the errno of a read that fails after the input's bytes
};

// When nothing else has ended a run, a signal does: a dialogue that would go on for ever (a
// countdown that wrapped round) fails its test instead of hanging it.
constexpr int64_t kGiveUpMs = 200000;

class DialogueRun {
 public:
  explicit DialogueRun(StreamsSetup setup = {})
      : input_(setup.input.value_or(""), setup.input_error),
        streams_(console_.screen, console_.keys, console_.loop, setup.input ? &input_ : nullptr,
                 setup.output_held ? &output : nullptr),
        io{console_.screen, console_.keys, console_.loop, console_.bell, streams_, no_sound_} {
    terminal.event_at(kGiveUpMs, {console::TerminalEvent::ending_signal, SIGTERM});
  }

  // Each entry is typed 100 ms after the one before, as a person answering each question
  // once it shows; the first at 1100, the clock starting at 1000.
  void type(const std::vector<std::string>& entries) {
    for (const std::string& keys : entries) terminal.type_at(next_ms_ += 100, keys);
  }
  // Typed at a time of the test's choosing; later entries of type() follow it.
  void type_at(int64_t at_ms, const std::string& keys) {
    terminal.type_at(at_ms, keys);
    next_ms_ = std::max(next_ms_, at_ms);
  }

  // Runs the dialogue up to the program's end, which it returns; nullopt when it returned.
  std::optional<process::ProgramEnd> run(const std::function<void(dialogue::Context&)>& dialogue) {
    try {
      dialogue(io);
    } catch (const process::ProgramEnd& end) {
      return end;
    }
    return std::nullopt;
  }

  // Leaves the screen to the shell, as the console's end does.
  void leave_screen() { console_.screen.leave(); }

  // The screen as a terminal shows it after the bytes written by `at_ms` (by default all).
  std::unique_ptr<VtermScreen> screen(int64_t at_ms = INT64_MAX) const {
    auto shown = std::make_unique<VtermScreen>(80, 25);
    shown->feed(terminal.written_by(at_ms));
    return shown;
  }

  WatchedTerminal terminal;
  HeldOutput output;

 private:
  console::Console console_{terminal};
  HeldInput input_;
  streams::StandardStreams streams_;
  sound::Server no_sound_ = no_sound_server();
  int64_t next_ms_ = 1000;

 public:
  dialogue::Context io;
};

// A folder of the test's own as the current one, as the program's working folder is; the
// names the dialogues are given are short.
class InsideFolder {
 public:
  InsideFolder() {
    if (!getcwd(home_, sizeof home_) || chdir(folder.path().c_str()) != 0) std::abort();
  }
  ~InsideFolder() {
    if (chdir(home_) != 0) std::abort();
  }
  InsideFolder(const InsideFolder&) = delete;
  InsideFolder& operator=(const InsideFolder&) = delete;

  TempFolder folder;

 private:
  char home_[4096];
};

}  // namespace testing_support
