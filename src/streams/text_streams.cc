/*
 * Routes the dialogues' text either to the console or to byte streams, chosen separately for input
 * and output by whether a source or sink was given. Reads go through input_, which gets its bytes
 * from refill(), and their result passes through ended_is_the_end(). Output to a sink gathers in
 * output_block_ and leaves in whole blocks, so the tail stays there until flush_output().
 */
#include "streams/text_streams.h"

#include "engine/text_mode.h"

namespace streams {
namespace {

constexpr size_t kOutputBlock = 512;

}  // namespace

// The callback holds this object's address, so the object must stay where it was built.
StandardStreams::StandardStreams(console::Screen& screen, console::Keyboard& keys,
                                 console::EventLoop& loop, ByteSource* input, ByteSink* output)
    : screen_(screen),
      keys_(keys),
      loop_(loop),
      input_source_(input),
      output_sink_(output),
      input_([this](std::string& chunk, engine::Echo echo) { return refill(chunk, echo); }) {}

// The end of standard input ends the program: normally, unless a read failed.
engine::ReadResult StandardStreams::ended_is_the_end(engine::ReadResult result) {
  if (result == engine::ReadResult::end) loop_.end_program(input_failure_.ok() ? 0 : 1);
  return result;
}

// A read that fails ends standard input as its end does, since nothing more can come from it;
// the failure is kept to be told.
bool StandardStreams::refill(std::string& chunk, engine::Echo echo) {
  if (input_source_) {
    process::Outcome read = input_source_->read(chunk);
    if (!read.ok()) input_failure_ = read;
    return read.ok() && !chunk.empty();
  }
  if (!keys_.read_line(chunk, echo)) return false;
  // An empty typed line still yields one byte, so it is not taken for the end of input.
  chunk += '\n';
  return true;
}

void StandardStreams::write_out(std::string_view bytes) {
  // After a failure nothing more reaches the sink, and the first error stays.
  if (output_.ok()) output_ = output_sink_->write(bytes);
}

process::Outcome StandardStreams::flush_output() {
  if (output_sink_) {
    std::string block;
    // Emptied before the write, so a second flush cannot send the same bytes again.
    block.swap(output_block_);
    write_out(block);
  }
  return output_;
}

void StandardStreams::print(std::string_view bytes) {
  if (!output_sink_) {
    screen_.put_plain(bytes);
    return;
  }
  if (!output_.ok()) return;
  engine::append_with_crlf(output_block_, bytes);
  if (output_block_.size() < kOutputBlock) return;
  // With 600 bytes held, 512 go out and 88 wait.
  size_t whole = output_block_.size() - output_block_.size() % kOutputBlock;
  std::string block = output_block_.substr(0, whole);
  output_block_.erase(0, whole);
  write_out(block);
}

void StandardStreams::read_number(int32_t& value) {
  ended_is_the_end(engine::read_number_from(input_, value));
}

bool StandardStreams::read_word(std::string& field, size_t capacity, engine::Echo echo) {
  return ended_is_the_end(engine::read_word_from(input_, field, capacity, echo)) ==
         engine::ReadResult::ok;
}

bool StandardStreams::read_line(std::string& field, size_t capacity) {
  return ended_is_the_end(engine::read_line_from(input_, field, capacity)) ==
         engine::ReadResult::ok;
}

void StandardStreams::discard_pending_input() {
  // Bytes from a source are kept, since they may hold the answers to later questions.
  if (!input_source_) input_.discard();
}

}  // namespace streams
