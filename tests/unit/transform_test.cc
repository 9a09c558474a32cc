#include "cipher/transform.h"

#include <gtest/gtest.h>

#include <vector>

namespace cipher {
namespace {

TEST(Transform, KeyIsThePasswordLengthModulo256) {
  EXPECT_EQ(length_key("abc"), 3);
  EXPECT_EQ(length_key("1234567890123456789"), 19);
  EXPECT_EQ(length_key(std::string(257, 'x')), 1);
}

TEST(Transform, DecodingUndoesEncodingForEveryByteAndKey) {
  for (int key = 0; key < 256; ++key) {
    std::vector<bool> seen(256);
    for (int p = 0; p < 256; ++p) {
      uint8_t e = encode_byte(static_cast<uint8_t>(p), static_cast<uint8_t>(key));
      EXPECT_FALSE(seen[e]) << "two bytes encode alike, key " << key;
      seen[e] = true;
      ASSERT_EQ(decode_byte(e, static_cast<uint8_t>(key)), p) << "key " << key;
    }
  }
}

TEST(Transform, MatchesTheDefinitionOnKnownBytes) {
  EXPECT_EQ(encode_byte(0x61, 3), 0x67);
  EXPECT_EQ(encode_byte(0x62, 3), 0x66);
  EXPECT_EQ(encode_byte(0x63, 3), 0x65);
  EXPECT_EQ(encode_byte(0x0A, 8), 0x1A);
  EXPECT_EQ(encode_byte(0x0B, 1), 0x0D);
  EXPECT_EQ(encode_byte(0xFF, 19), static_cast<uint8_t>((0xFF + 19) ^ 19));
  for (uint8_t key : {1, 4, 5, 16, 17}) EXPECT_EQ(encode_byte(0x0A, key), 0x0A) << int(key);
}

TEST(Transform, BlocksAgreeWithSingleBytes) {
  std::vector<uint8_t> data(1000);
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
