#include "streams/text_streams.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>

#include "engine/format.h"
#include "engine/text_mode.h"

namespace platform {
namespace {

constexpr size_t kOutputBlock = 512;
constexpr size_t kInputChunk = 1 << 16;

StandardStreams* active_streams = nullptr;

// The end of standard input is a normal end of the program.
ReadResult ended_is_the_end(ReadResult result) {
  if (result == ReadResult::end) end_program(0);
  return result;
}

}  // namespace

StandardStreams::StandardStreams(Console& console)
    : console_(console),
      input_is_terminal_(isatty(STDIN_FILENO)),
      output_is_terminal_(isatty(STDOUT_FILENO)),
      input_([this](std::string& chunk, Echo echo) {
        return input_is_terminal_ ? refill_from_terminal(chunk, echo) : refill_from_file(chunk);
      }) {
  if (!active_streams) active_streams = this;
}

StandardStreams::~StandardStreams() {
  if (active_streams == this) active_streams = nullptr;
}

StandardStreams* StandardStreams::active() {
  return active_streams;
}

bool StandardStreams::refill_from_terminal(std::string& chunk, Echo echo) {
  if (!console_.read_line(chunk, echo)) return false;
  chunk += '\n';
  return true;
}

bool StandardStreams::refill_from_file(std::string& chunk) {
  chunk.resize(kInputChunk);
  for (;;) {
    console_.wait_for_descriptor(STDIN_FILENO, WaitFor::readable, -1);
    ssize_t n = ::read(STDIN_FILENO, chunk.data(), chunk.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    chunk.resize(static_cast<size_t>(n));
    return true;
  }
}

// Waits for room with the signals watched, so a reader that stopped reading cannot deafen the
// program.
void StandardStreams::write_out(std::string_view bytes) {
  while (!bytes.empty()) {
    console_.wait_for_descriptor(STDOUT_FILENO, WaitFor::writable, -1);
    ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return;  // nobody reads it any more
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void StandardStreams::flush_output() {
  std::string block;
  block.swap(output_block_);
  write_out(block);
}

void StandardStreams::print_bytes(std::string_view bytes) {
  if (output_is_terminal_) {
    console_.put_plain(bytes);
    return;
  }
  append_with_crlf(output_block_, bytes);
  if (output_block_.size() < kOutputBlock) return;
  size_t whole = output_block_.size() - output_block_.size() % kOutputBlock;
  std::string block = output_block_.substr(0, whole);
  output_block_.erase(0, whole);
  write_out(block);
}

ReadResult StandardStreams::read_number(int32_t& value) {
  return read_number_from(input_, value);
}

ReadResult StandardStreams::read_word(std::string& field, size_t capacity, Echo echo) {
  return read_word_from(input_, field, capacity, echo);
}

ReadResult StandardStreams::read_line(std::string& field, size_t capacity) {
  return read_line_from(input_, field, capacity);
}

void StandardStreams::discard_pending_input() {
  if (input_is_terminal_) input_.discard();
}

void print_bytes(std::string_view bytes) {
  StandardStreams::active()->print_bytes(bytes);
}

void print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vformat(format, args);
  va_end(args);
  print_bytes(text);
}

void read_number(int32_t& value) {
  ended_is_the_end(StandardStreams::active()->read_number(value));
}

bool read_word(std::string& field, size_t capacity, Echo echo) {
  return ended_is_the_end(StandardStreams::active()->read_word(field, capacity, echo)) ==
         ReadResult::ok;
}

bool read_line(std::string& field, size_t capacity) {
  return ended_is_the_end(StandardStreams::active()->read_line(field, capacity)) == ReadResult::ok;
}

void discard_pending_input() {
  StandardStreams::active()->discard_pending_input();
}

}  // namespace platform
