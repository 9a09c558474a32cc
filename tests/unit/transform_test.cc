/*
 * Checks a byte cipher whose one-byte key comes from the length of a password. The single-byte
 * functions are held to a few worked examples and to a table of known encodings, and over all
 * 65,536 pairs of byte and key decoding has to undo encoding. The block functions change a buffer
 * in place and are compared with the single-byte ones, so a difference between the two routes
 * shows up here.
 */
#include "cipher/transform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "support/known_encodings.h"

namespace cipher {
namespace {

TEST(Transform, KeyIsThePasswordLengthModulo256) {
  EXPECT_EQ(length_key("abc"), 3);
  EXPECT_EQ(length_key("1234567890123456789"), 19);
  // 257 characters wrap round to 1, since the key has to fit in one byte.
  EXPECT_EQ(length_key(std::string(257, 'x')), 1);
}

TEST(Transform, DecodingUndoesEncodingForEveryByteAndKey) {
  // The counter is an int because a uint8_t never reaches 256 and the loop would not end.
  for (int key = 0; key < 256; ++key) {
    // The set starts empty for each key. If no two of the 256 bytes encode alike, they fill it
    // exactly, so every coded byte has one plain byte to go back to.
    std::vector<bool> seen(256);
    for (int p = 0; p < 256; ++p) {
      uint8_t e = encode_byte(static_cast<uint8_t>(p), static_cast<uint8_t>(key));
      EXPECT_FALSE(seen[e]) << "two bytes encode alike, key " << key;
      seen[e] = true;
      ASSERT_EQ(decode_byte(e, static_cast<uint8_t>(key)), p) << "key " << key;
    }
  }
}

TEST(Transform, GivesTheWorkedExamples) {
  struct Case {
    uint8_t key;
    std::vector<uint8_t> plain, coded;
  } cases[] = {
      {3, {0x61, 0x62, 0x63}, {0x67, 0x66, 0x65}},
      {8, {0x61, 0x0A, 0x62}, {0x61, 0x1A, 0x62}},
      {1, {0x0B}, {0x0D}},
      {19, {0x00, 0x7F, 0xFF}, {0x00, 0x81, 0x01}},
      {255, {0x00, 0x01, 0x80}, {0x00, 0xFF, 0x80}},
      // The line feed under the lengths that leave it as it is, and those that make it 0x1A.
      {1, {0x0A}, {0x0A}},
      {4, {0x0A}, {0x0A}},
      {5, {0x0A}, {0x0A}},
      {16, {0x0A}, {0x0A}},
      {17, {0x0A}, {0x0A}},
      {9, {0x0A}, {0x1A}},
      {12, {0x0A}, {0x1A}},
      {13, {0x0A}, {0x1A}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> data = c.plain;
    encode_block(data.data(), data.size(), c.key);
    EXPECT_EQ(data, c.coded) << "key " << int(c.key);
    // The buffer stays encoded during this loop, which uses only the table's bytes; decode_block
    // then has to bring the same buffer back.
    for (size_t i = 0; i < c.plain.size(); ++i) {
      EXPECT_EQ(encode_byte(c.plain[i], c.key), c.coded[i]) << "key " << int(c.key);
      EXPECT_EQ(decode_byte(c.coded[i], c.key), c.plain[i]) << "key " << int(c.key);
    }
    decode_block(data.data(), data.size(), c.key);
    EXPECT_EQ(data, c.plain) << "key " << int(c.key);
  }
}

TEST(Transform, AgreesWithTheKnownTableOnEveryByte) {
  for (const testing_support::KnownEncoding& row : testing_support::kKnownEncodings) {
    std::vector<uint8_t> data(256);
    for (int p = 0; p < 256; ++p) {
      data[p] = static_cast<uint8_t>(p);
      ASSERT_EQ(encode_byte(data[p], row.key), row.coded[p]) << "key " << int(row.key) << " " << p;
      ASSERT_EQ(decode_byte(row.coded[p], row.key), p) << "key " << int(row.key) << " " << p;
    }
    encode_block(data.data(), data.size(), row.key);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), row.coded.begin())) << int(row.key);
    decode_block(data.data(), data.size(), row.key);
    for (int p = 0; p < 256; ++p) ASSERT_EQ(data[p], p) << "key " << int(row.key);
  }
}

TEST(Transform, BlocksAgreeWithSingleBytes) {
  std::vector<uint8_t> data(1000);
  // The step of 7 is odd, so any 256 bytes in a row hold every value once, and the 1,000 bytes put
  // each value at three positions or more.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
  for (uint8_t key = 1; key <= 19; ++key) {
    std::vector<uint8_t> block = data;
    encode_block(block.data(), block.size(), key);
    for (size_t i = 0; i < data.size(); ++i) ASSERT_EQ(block[i], encode_byte(data[i], key));
    decode_block(block.data(), block.size(), key);
    EXPECT_EQ(block, data);
  }
}

}  // namespace
}  // namespace cipher
