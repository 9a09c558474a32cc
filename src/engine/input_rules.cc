#include "engine/input_rules.h"

#include <string.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "engine/text_mode.h"
#include "engine/utf8.h"

namespace engine {
namespace {

bool is_space(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The bits of kHighs set for every byte of `word` below '!', and maybe for a byte just after
// one (the borrow of its subtraction goes on): a mark is only a place to look.
uint64_t marks_below_bang(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101;
  constexpr uint64_t kHighs = 0x8080808080808080;
  return (word - '!' * kOnes) & ~word & kHighs;
}

// The first white space in [from, end), or `end`: 32 bytes at a time, those with no byte below
// '!' passed over whole, as a long word's are, with one test for the four words.
const char* find_space(const char* from, const char* end) {
  constexpr size_t kStretch = 32;
  while (static_cast<size_t>(end - from) >= kStretch) {
    uint64_t marks = 0;
    for (size_t k = 0; k < kStretch; k += 8) {
      uint64_t word;
      memcpy(&word, from + k, sizeof word);
      marks |= marks_below_bang(word);
    }
    if (marks != 0) {
      const char* space = std::find_if(from, from + kStretch, [](char c) { return is_space(c); });
      if (space != from + kStretch) return space;
    }
    from += kStretch;
  }
  return std::find_if(from, end, [](char c) { return is_space(c); });
}

bool is_digit(int c) {
  return c >= '0' && c <= '9';
}

// Returns false at the end of input.
bool skip_space(InputStream& in, Echo echo) {
  for (int c = in.peek(echo); c >= 0; c = in.peek(echo)) {
    if (!is_space(c)) return true;
    in.advance();
  }
  return false;
}

// A field counts characters, which take up to four bytes: an answer longer than this many
// bytes cannot fit, so the rest of it need not be kept.
size_t byte_bound(size_t capacity) {
  return (capacity + 1) * 4;
}

// Takes the answer when it fits, and wipes the copy.
ReadResult store(std::string& answer, std::string& field, size_t capacity) {
  ReadResult result = count_characters(answer) > capacity ? ReadResult::too_long : ReadResult::ok;
  if (result == ReadResult::ok) field = answer;
  explicit_bzero(answer.data(), answer.size());
  return result;
}

}  // namespace

int InputStream::peek(Echo echo) {
  while (pos_ >= buffer_.size()) {
    discard();
    if (ended_) return -1;
    std::string chunk;
    if (!refill_(chunk, echo)) {
      ended_ = true;
      return -1;
    }
    ended_ = apply_text_read_rules(chunk);
    buffer_.swap(chunk);
  }
  return static_cast<uint8_t>(buffer_[pos_]);
}

bool InputStream::take_until(char stop, std::string& kept, size_t keep, Echo echo) {
  while (peek(echo) >= 0) {
    const char* from = buffer_.data() + pos_;
    size_t left = buffer_.size() - pos_;
    const char* found = static_cast<const char*>(memchr(from, stop, left));
    size_t run = found ? static_cast<size_t>(found - from) : left;
    if (kept.size() < keep) kept.append(from, std::min(run, keep - kept.size()));
    pos_ += run;
    if (found) {
      advance();
      return true;
    }
  }
  return false;
}

void InputStream::take_word(std::string& kept, size_t keep, Echo echo) {
  while (peek(echo) >= 0) {
    const char* from = buffer_.data() + pos_;
    const char* end = buffer_.data() + buffer_.size();
    const char* found = find_space(from, end);
    size_t run = static_cast<size_t>(found - from);
    if (kept.size() < keep) kept.append(from, std::min(run, keep - kept.size()));
    pos_ += run;
    if (found != end) return;
  }
}

void InputStream::discard() {
  explicit_bzero(buffer_.data(), buffer_.size());
  buffer_.clear();
  pos_ = 0;
}

ReadResult read_number_from(InputStream& in, int32_t& value) {
  constexpr Echo kShown = Echo::shown;
  if (!skip_space(in, kShown)) return ReadResult::end;
  bool negative = false;
  int c = in.peek(kShown);
  if (c == '+' || c == '-') {
    negative = c == '-';
    in.advance();
  }
  if (!is_digit(in.peek(kShown))) return ReadResult::no_number;
  // Digits beyond the 32-bit range are still consumed; the value saturates.
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
  int64_t magnitude = 0;
  for (c = in.peek(kShown); is_digit(c); c = in.peek(kShown)) {
    if (magnitude <= kMax + 1) magnitude = magnitude * 10 + (c - '0');
    in.advance();
  }
  int64_t result = negative ? -magnitude : magnitude;
  value = static_cast<int32_t>(result > kMax ? kMax : result < kMin ? kMin : result);
  return ReadResult::ok;
}

ReadResult read_word_from(InputStream& in, std::string& field, size_t capacity, Echo echo) {
  if (!skip_space(in, echo)) return ReadResult::end;
  std::string word;
  in.take_word(word, byte_bound(capacity), echo);
  return store(word, field, capacity);
}

ReadResult read_line_from(InputStream& in, std::string& field, size_t capacity) {
  if (in.peek(Echo::shown) < 0) return ReadResult::end;
  std::string line;
  in.take_until('\n', line, byte_bound(capacity), Echo::shown);
  return store(line, field, capacity);
}

}  // namespace engine
