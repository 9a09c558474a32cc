// How standard input's answers are taken: numbers, words and lines out of a buffer that is
// refilled only when a read needs more. Pure; the source of the bytes is given by the caller.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/echo.h"

namespace engine {

class InputStream {
 public:
  // Appends the next chunk (a typed line, or a block of a file) to its argument, echoing a
  // typed line as asked; false when the input has ended.
  using Refill = std::function<bool(std::string&, Echo)>;

  explicit InputStream(Refill refill) : refill_(std::move(refill)) {}
  ~InputStream() { discard(); }

  // The next byte, or -1 at the end of input; a line typed for it is echoed as asked.
  int peek(Echo echo);
  void advance() { ++pos_; }
  // Passes over the bytes up to the next `stop` and over that byte too, appending the first of
  // them to `kept` while it holds fewer than `keep`; the rest are passed over at the speed of
  // memchr. False when the input ended before a `stop` came.
  bool take_until(char stop, std::string& kept, size_t keep, Echo echo);
  // The same for a word: the bytes up to the next white space, which is left unread.
  void take_word(std::string& kept, size_t keep, Echo echo);
  // Drops everything buffered, zeroing this buffer (a password may be in it); copies made
  // while the line was typed and read are not wiped.
  void discard();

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
ReadResult read_word_from(InputStream& in, std::string& field, size_t capacity, Echo echo);
ReadResult read_line_from(InputStream& in, std::string& field, size_t capacity);

}  // namespace engine
