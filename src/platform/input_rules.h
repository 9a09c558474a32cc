// How standard input's answers are taken: numbers, words and lines out of a buffer that is
// refilled only when a read needs more. Pure; the source of the bytes is given by the caller.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace platform {

class InputStream {
 public:
  // Appends the next chunk (a typed line, or a block of a file) to its argument; false when
  // the input has ended.
  using Refill = std::function<bool(std::string&)>;

  explicit InputStream(Refill refill) : refill_(std::move(refill)) {}
  ~InputStream() { discard(); }

  int peek();  // the next byte, or -1 at the end of input
  void advance() { ++pos_; }
  // Drops everything buffered, wiping it: a password may be in it.
  void discard();
  bool has_pending() const { return pos_ < buffer_.size(); }

 private:
  Refill refill_;
  std::string buffer_;
  size_t pos_ = 0;
  bool ended_ = false;
};

enum class ReadResult {
  ok,
  no_number,  // no digit came; the text stays pending (a sign before it is consumed)
  too_long,   // the answer was taken whole but does not fit its field, which is left alone
  end,        // the input ended before any character
};

ReadResult read_number_from(InputStream& in, int32_t& value);
// Capacities count characters as count_characters() does, wherever the answer came from.
ReadResult read_word_from(InputStream& in, std::string& field, size_t capacity);
ReadResult read_line_from(InputStream& in, std::string& field, size_t capacity);

}  // namespace platform
