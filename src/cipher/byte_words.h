// Eight bytes at a time: a word loaded from and stored to memory in its byte order, and the
// bytes of it that are line feeds, found without a branch a byte. A word's "offset k" is the
// byte k places after the word's first in memory, whatever the processor's byte order.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace cipher {

inline uint64_t load_word(const uint8_t* at) {
  uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

inline void store_word(uint8_t* at, uint64_t word) {
  std::memcpy(at, &word, sizeof word);
}

// The top bit of every byte of `word` that is 0x0A, and no other bit: exact, so that every
// mark is a line feed (the shorter test marks some bytes above a match too).
constexpr uint64_t line_feeds(uint64_t word) {
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7F;
  uint64_t x = word ^ 0x0A0A0A0A0A0A0A0A;  // 0 in the line feeds' bytes
  return ~(((x & kLow7) + kLow7) | x | kLow7);
}

// The offset of the first byte `marks` marks (not 0).
template <std::endian order = std::endian::native>
constexpr size_t first_marked(uint64_t marks) {
  if constexpr (order == std::endian::big) return static_cast<size_t>(std::countl_zero(marks)) / 8;
  return static_cast<size_t>(std::countr_zero(marks)) / 8;
}

// The marks of a word gathered into eight bits, bit k for offset k: each mark's bit moved by
// one multiplication, whose other products all fall below the top byte or beyond the word.
template <std::endian order = std::endian::native>
constexpr uint64_t marks_to_bits(uint64_t marks) {
  if constexpr (order == std::endian::big) return ((marks >> 7) * 0x8040201008040201) >> 56;
  return ((marks >> 7) * 0x0102040810204080) >> 56;
}

// `marks` without its first mark.
template <std::endian order = std::endian::native>
constexpr uint64_t without_first(uint64_t marks) {
  if constexpr (order == std::endian::big)
    return marks & ~((uint64_t{1} << 63) >> std::countl_zero(marks));
  return marks & (marks - 1);
}

// The bytes of `word` from offset `k` (0 to 7) on, moved to offsets 0 on; zeros after them.
template <std::endian order = std::endian::native>
constexpr uint64_t from_offset(uint64_t word, size_t k) {
  if constexpr (order == std::endian::big) return word << (8 * k);
  return word >> (8 * k);
}

}  // namespace cipher
