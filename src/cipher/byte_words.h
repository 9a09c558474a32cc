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

// The top bit of every byte of `word` that is `byte`, and no other bit: exact, so that every
// mark is a match (the shorter test marks some bytes above a match too).
constexpr uint64_t marks_of(uint64_t word, uint8_t byte) {
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7F;
  uint64_t x = word ^ (uint64_t{0x0101010101010101} * byte);  // 0 in the matching bytes
  return ~(((x & kLow7) + kLow7) | x | kLow7);
}

constexpr uint64_t line_feeds(uint64_t word) {
  return marks_of(word, 0x0A);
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

// The bytes of the block of kBlockBytes at `at` that are `byte`: bit j for its byte j, a word
// at a time.
constexpr size_t kBlockBytes = 32;

inline uint64_t portable_block_bits(const uint8_t* at, uint8_t byte) {
  uint64_t bits = 0;
  for (size_t k = 0; k < kBlockBytes / 8; ++k) {
    bits |= marks_to_bits(marks_of(load_word(at + 8 * k), byte)) << (8 * k);
  }
  return bits;
}

// Whether the `blocks` blocks at `at` hold `byte` at all: cheaper than where.
inline bool portable_blocks_hold(const uint8_t* at, size_t blocks, uint8_t byte) {
  uint64_t marks = 0;
  for (size_t k = 0; k < blocks * kBlockBytes / 8; ++k)
    marks |= marks_of(load_word(at + 8 * k), byte);
  return marks != 0;
}

}  // namespace cipher

// The one place that picks the path: SSE2's compare and movemask where the target has them (all
// of x86-64), the words above elsewhere or when MARROW_PORTABLE_CODING asks for them.
#if defined(__SSE2__) && !defined(MARROW_PORTABLE_CODING)
#include <emmintrin.h>

namespace cipher {

inline uint64_t block_bits(const uint8_t* at, uint8_t byte) {
  const __m128i match = _mm_set1_epi8(static_cast<char>(byte));
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16));
  auto bits = [&](__m128i half) {
    return uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(half, match)))};
  };
  return bits(low) | bits(high) << 16;
}

inline bool blocks_hold(const uint8_t* at, size_t blocks, uint8_t byte) {
  const __m128i match = _mm_set1_epi8(static_cast<char>(byte));
  __m128i any = _mm_setzero_si128();
  for (size_t k = 0; k < 2 * blocks; ++k) {
    const __m128i half = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * k));
    any = _mm_or_si128(any, _mm_cmpeq_epi8(half, match));
  }
  return _mm_movemask_epi8(any) != 0;
}

}  // namespace cipher
#else
namespace cipher {

inline uint64_t block_bits(const uint8_t* at, uint8_t byte) {
  return portable_block_bits(at, byte);
}

inline bool blocks_hold(const uint8_t* at, size_t blocks, uint8_t byte) {
  return portable_blocks_hold(at, blocks, byte);
}

}  // namespace cipher
#endif
