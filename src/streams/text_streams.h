// Standard input and output as the dialogues use them: text printed, and numbers, words and
// lines read with the text-mode rules. Either may be the terminal, read as typed lines and
// drawn by the console, or a source or sink of bytes. The end of standard input ends the
// program, with status 1 when a read of it failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/event_loop.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "engine/echo.h"
#include "engine/input_rules.h"
#include "process/outcome.h"
#include "streams/byte_streams.h"

namespace streams {

class StandardStreams {
 public:
  // A null `input` or `output` is the terminal. The end of input is ended through `loop`.
  StandardStreams(console::Screen& screen, console::Keyboard& keys, console::EventLoop& loop,
                  ByteSource* input, ByteSink* output);
  // Standard output not yet written is dropped: a normal end calls flush_output() first.
  ~StandardStreams() = default;
  StandardStreams(const StandardStreams&) = delete;
  StandardStreams& operator=(const StandardStreams&) = delete;

  // Any bytes, NULs included; on the terminal control bytes show as symbols.
  void print(std::string_view bytes);
  // Writes out what is held, and says how standard output has fared: as output().
  process::Outcome flush_output();
  // Worked while everything printed was written; else its first failure, kept so that the
  // program ends with status 1: what is printed after it is dropped.
  const process::Outcome& output() const { return output_; }
  // Worked unless a read of standard input failed, which ended it and ends the program with
  // status 1.
  const process::Outcome& input_failure() const { return input_failure_; }

  // Leaves value alone when no number comes.
  void read_number(int32_t& value);
  // False when the answer is longer than the field, which is then left alone. A hidden read
  // does not echo a line that has to be typed for it.
  bool read_word(std::string& field, size_t capacity, engine::Echo echo = engine::Echo::shown);
  bool read_line(std::string& field, size_t capacity);
  // Drops the rest of the typed line, so the next read waits for a new one.
  void discard_pending_input();

 private:
  bool refill(std::string& chunk, engine::Echo echo);
  engine::ReadResult ended_is_the_end(engine::ReadResult result);
  void write_out(std::string_view bytes);

  console::Screen& screen_;
  console::Keyboard& keys_;
  console::EventLoop& loop_;
  ByteSource* input_source_;
  ByteSink* output_sink_;
  process::Outcome output_ = process::Outcome::worked();
  process::Outcome input_failure_ = process::Outcome::worked();
  std::string output_block_;  // standard output waiting to be written, when it is not a terminal
  engine::InputStream input_;
};

}  // namespace streams
