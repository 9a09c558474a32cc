#include "cipher/byte_words.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <vector>

namespace cipher {
namespace {

using Bytes = std::array<uint8_t, 8>;

// The word a processor of the given byte order loads from these bytes, built a byte at a time,
// so that both orders are tried whatever this machine's is.
template <std::endian order>
uint64_t word_of(const Bytes& bytes) {
  uint64_t word = 0;
  for (size_t k = 0; k < 8; ++k) {
    size_t shift = order == std::endian::little ? 8 * k : 8 * (7 - k);
    word |= uint64_t{bytes[k]} << shift;
  }
  return word;
}

template <std::endian order>
Bytes bytes_of(uint64_t word) {
  Bytes bytes{};
  for (size_t k = 0; k < 8; ++k) {
    size_t shift = order == std::endian::little ? 8 * k : 8 * (7 - k);
    bytes[k] = static_cast<uint8_t>(word >> shift);
  }
  return bytes;
}

// The offsets of the line feeds, found with the marks as the coding finds them.
template <std::endian order>
std::vector<size_t> found(const Bytes& bytes) {
  std::vector<size_t> offsets;
  uint64_t marks = line_feeds(word_of<order>(bytes));
  for (; marks != 0; marks = without_first<order>(marks)) {
    offsets.push_back(first_marked<order>(marks));
  }
  return offsets;
}

template <std::endian order>
std::vector<size_t> from_bits(const Bytes& bytes) {
  std::vector<size_t> offsets;
  uint64_t bits = marks_to_bits<order>(line_feeds(word_of<order>(bytes)));
  EXPECT_LT(bits, 256u);
  for (size_t k = 0; k < 8; ++k) {
    if (bits >> k & 1) offsets.push_back(k);
  }
  return offsets;
}

// Every pattern of line feeds in a word, among the bytes nearest to a line feed (0x0B, 0x09,
// 0x8A, 0x00, 0xFF), in either byte order: exactly the line feeds are marked, in memory order.
TEST(ByteWords, EveryLineFeedIsFoundInMemoryOrderInEitherByteOrder) {
  const uint8_t others[] = {0x0B, 0x09, 0x8A, 0x00, 0xFF, 0x0D};
  for (unsigned pattern = 0; pattern < 256; ++pattern) {
    for (uint8_t other : others) {
      Bytes bytes{};
      std::vector<size_t> expected;
      for (size_t k = 0; k < 8; ++k) {
        bool line_feed = (pattern >> k) & 1;
        bytes[k] = line_feed ? uint8_t{0x0A} : k % 2 ? other : uint8_t{0x0B};
        if (line_feed) expected.push_back(k);
      }
      EXPECT_EQ(found<std::endian::little>(bytes), expected) << pattern << " " << int(other);
      EXPECT_EQ(found<std::endian::big>(bytes), expected) << pattern << " " << int(other);
      EXPECT_EQ(from_bits<std::endian::little>(bytes), expected) << pattern << " " << int(other);
      EXPECT_EQ(from_bits<std::endian::big>(bytes), expected) << pattern << " " << int(other);
    }
  }
}

template <std::endian order>
void expect_moved(const Bytes& bytes) {
  uint64_t word = word_of<order>(bytes);
  for (size_t k = 0; k < 8; ++k) {
    Bytes moved = bytes_of<order>(from_offset<order>(word, k));
    for (size_t j = 0; j < 8; ++j) {
      EXPECT_EQ(moved[j], j + k < 8 ? bytes[j + k] : 0) << "from " << k << ", byte " << j;
    }
  }
}

TEST(ByteWords, TheBytesFromAnOffsetMoveToTheStartInEitherByteOrder) {
  const Bytes bytes = {1, 2, 3, 4, 5, 6, 7, 8};
  expect_moved<std::endian::little>(bytes);
  expect_moved<std::endian::big>(bytes);
}

// A word loaded and stored again is the same bytes, wherever in memory it sits.
TEST(ByteWords, LoadAndStoreKeepTheBytesAtAnyAlignment) {
  std::array<uint8_t, 24> memory{};
  for (size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<uint8_t>(i + 1);
  for (size_t at = 0; at + 16 <= memory.size(); ++at) {
    std::array<uint8_t, 24> copy{};
    store_word(copy.data() + at + 1, load_word(memory.data() + at));
    for (size_t j = 0; j < 8; ++j) ASSERT_EQ(copy[at + 1 + j], memory[at + j]) << at;
  }
  EXPECT_EQ(bytes_of<std::endian::native>(load_word(memory.data())),
            (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
}

// A block's bits for a byte value, on the path the build picked and on the word path: bit j
// for each byte j that is the value, and no other, whatever the value and wherever it falls
// against the block's halves and words.
TEST(ByteWords, EveryByteValueAtEveryPlaceOfABlockIsFoundOnBothPaths) {
  std::array<uint8_t, kBlockBytes + 1> memory{};
  for (int value = 0; value < 256; ++value) {
    const uint8_t v = static_cast<uint8_t>(value);
    for (size_t at = 0; at < kBlockBytes; ++at) {
      for (size_t also : {at, (at + 1) % kBlockBytes, (at + 9) % kBlockBytes}) {
        memory.fill(static_cast<uint8_t>(v ^ 0x80));
        for (size_t k = 0; k < kBlockBytes; k += 5) memory[1 + k] = static_cast<uint8_t>(v ^ 1);
        memory[1 + at] = v;
        memory[1 + also] = v;
        memory[0] = v;  // just before the block: not one of its bytes
        const uint64_t expected = uint64_t{1} << at | uint64_t{1} << also;
        ASSERT_EQ(block_bits(memory.data() + 1, v), expected) << value << " at " << at;
        ASSERT_EQ(portable_block_bits(memory.data() + 1, v), expected) << value << " at " << at;
      }
    }
    memory.fill(v);
    EXPECT_EQ(block_bits(memory.data(), v), 0xFFFFFFFFu) << value;
    EXPECT_EQ(portable_block_bits(memory.data(), v), 0xFFFFFFFFu) << value;
  }
}

// Whether blocks hold a byte value, on both paths: yes wherever one such byte falls among
// them, no when it falls just outside.
TEST(ByteWords, BlocksHoldAByteValueWhereverItFallsOnBothPaths) {
  constexpr size_t kBlocks = 3;
  std::array<uint8_t, kBlocks * kBlockBytes + 2> memory{};
  for (int value = 0; value < 256; ++value) {
    const uint8_t v = static_cast<uint8_t>(value);
    memory.fill(static_cast<uint8_t>(v ^ 1));
    memory.front() = v;
    memory.back() = v;
    const uint8_t* blocks = memory.data() + 1;
    EXPECT_FALSE(blocks_hold(blocks, kBlocks, v)) << value;
    EXPECT_FALSE(portable_blocks_hold(blocks, kBlocks, v)) << value;
    for (size_t at = 0; at < kBlocks * kBlockBytes; ++at) {
      memory[1 + at] = v;
      ASSERT_TRUE(blocks_hold(blocks, kBlocks, v)) << value << " at " << at;
      ASSERT_TRUE(portable_blocks_hold(blocks, kBlocks, v)) << value << " at " << at;
      memory[1 + at] = static_cast<uint8_t>(v ^ 1);
    }
  }
}

}  // namespace
}  // namespace cipher
