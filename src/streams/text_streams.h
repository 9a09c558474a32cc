// Standard input and output as the dialogues use them: formatted printing, and numbers, words
// and lines read with the text-mode rules. The end of standard input ends the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/console.h"
#include "engine/input_rules.h"
#include "engine/line_editor.h"

namespace platform {

class StandardStreams {
 public:
  // The first one made is the one the free functions below reach, until it is destroyed.
  explicit StandardStreams(Console& console);
  // Standard output not yet written is dropped: a normal end calls flush_output() first.
  ~StandardStreams();
  StandardStreams(const StandardStreams&) = delete;
  StandardStreams& operator=(const StandardStreams&) = delete;

  static StandardStreams* active();

  void print_bytes(std::string_view bytes);
  void flush_output();
  ReadResult read_number(int32_t& value);
  ReadResult read_word(std::string& field, size_t capacity, Echo echo);
  ReadResult read_line(std::string& field, size_t capacity);
  void discard_pending_input();

 private:
  bool refill_from_terminal(std::string& chunk, Echo echo);
  bool refill_from_file(std::string& chunk);
  void write_out(std::string_view bytes);

  Console& console_;
  bool input_is_terminal_;
  bool output_is_terminal_;
  std::string output_block_;  // standard output waiting to be written, when it is not a terminal
  InputStream input_;
};

// printf-style, at the cursor in the terminal's own colour.
void print(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Any bytes, NULs included; on the terminal control bytes show as symbols.
void print_bytes(std::string_view bytes);

// Leaves value alone when no number comes.
void read_number(int32_t& value);
// False when the answer is longer than the field, which is then left alone. A hidden read
// does not echo a line that has to be typed for it.
bool read_word(std::string& field, size_t capacity, Echo echo = Echo::shown);
bool read_line(std::string& field, size_t capacity);
// Drops the rest of the typed line, so the next read waits for a new one.
void discard_pending_input();

}  // namespace platform
