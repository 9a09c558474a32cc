/*
 * Connects standard input and output to either the console or a file or pipe, chosen once in
 * open_standard_streams(), which must run before any read. Reads go through one InputStream, which
 * gets more bytes from the refill function picked there. Output to a terminal goes straight to the
 * console; other output gathers in output_block and leaves in whole blocks, the rest at exit.
 */
#include "platform/text_streams.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <memory>

#include "platform/console.h"
#include "platform/format.h"
#include "platform/input_rules.h"
#include "platform/terminal.h"
#include "platform/text_mode.h"

namespace platform {
namespace {

constexpr size_t kOutputBlock = 512;
constexpr size_t kInputChunk = 1 << 16;

bool input_is_terminal = false;
bool output_is_terminal = false;
// The refill functions receive only the chunk, so a read passes its echo choice to the console
// through this variable.
Echo next_line_echo = Echo::shown;
std::string output_block;  // standard output waiting to be written, when it is not a terminal
std::unique_ptr<InputStream> input;

void write_standard_output(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nobody reads it any more
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void flush_standard_output() {
  write_standard_output(output_block);
  output_block.clear();
}

bool refill_from_terminal(std::string& chunk) {
  if (!console_read_line(chunk, next_line_echo)) return false;
  chunk += '\n';
  return true;
}

bool refill_from_file(std::string& chunk) {
  chunk.resize(kInputChunk);
  for (;;) {
    // Waiting here instead of in read keeps signals handled while a pipe is silent.
    terminal::wait_for_readable(STDIN_FILENO, -1);
    ssize_t n = read(STDIN_FILENO, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    // A read error is treated like the end of the input.
    if (n <= 0) return false;
    chunk.resize(static_cast<size_t>(n));
    return true;
  }
}

[[noreturn]] void input_ended() {
  terminal::end_program(0);
}

}  // namespace

void open_standard_streams() {
  input_is_terminal = isatty(STDIN_FILENO);
  output_is_terminal = isatty(STDOUT_FILENO);
  input =
      std::make_unique<InputStream>(input_is_terminal ? refill_from_terminal : refill_from_file);
  // Writes the last partial block at the ending, whether normal or by a forwarded signal.
  terminal::add_exit_hook(flush_standard_output);
}

void print_bytes(std::string_view bytes) {
  if (output_is_terminal) {
    console_put_plain(bytes);
    return;
  }
  append_with_crlf(output_block, bytes);
  if (output_block.size() < kOutputBlock) return;
  // With 1300 bytes held, 1024 are written and 276 stay for the next call.
  size_t whole = output_block.size() - output_block.size() % kOutputBlock;
  write_standard_output(std::string_view(output_block).substr(0, whole));
  output_block.erase(0, whole);
}

void print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vformat(format, args);
  va_end(args);
  print_bytes(text);
}

void read_number(int32_t& value) {
  next_line_echo = Echo::shown;
  if (read_number_from(*input, value) == ReadResult::end) input_ended();
}

bool read_word(std::string& field, size_t capacity, Echo echo) {
  next_line_echo = echo;
  ReadResult result = read_word_from(*input, field, capacity);
  // Put back at once, so a hidden read cannot hide the line typed for a later one.
  next_line_echo = Echo::shown;
  if (result == ReadResult::end) input_ended();
  return result == ReadResult::ok;
}

bool read_line(std::string& field, size_t capacity) {
  next_line_echo = Echo::shown;
  ReadResult result = read_line_from(*input, field, capacity);
  if (result == ReadResult::end) input_ended();
  return result == ReadResult::ok;
}

void discard_pending_input() {
  // A file's chunk may already hold the answers to later reads, so it is kept.
  if (input_is_terminal) input->discard();
}

}  // namespace platform
