/*
 * Checks the stored form of encoded data against the reader that undoes it. Storing encodes each
 * byte under the key and puts a carriage return before each encoded line feed; reading drops that
 * carriage return again and decodes. The reader keeps state between blocks, so the tests cut the
 * same bytes in many places, and the helpers here drive one reader over all the blocks and then
 * finish it.
 */
#include "cipher/encoded_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "cipher/transform.h"
#include "support/known_encodings.h"

namespace cipher {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes stored_form(Bytes plain, uint8_t key) {
  // Room for the worst case, in which every byte encodes to a line feed and takes two; the
  // returned count then trims it.
  Bytes out(2 * plain.size());
  out.resize(encode_stored(plain.data(), plain.size(), key, out.data()));
  return out;
}

// Reads `stored` back in blocks cut at the given offsets. Key 0 leaves the bytes as they are,
// which shows the reshaping alone.
Bytes read_back(const Bytes& stored, const std::vector<size_t>& cuts, uint8_t key = 0) {
  EncodedReader reader;
  Bytes out;
  size_t start = 0;
  std::vector<size_t> ends = cuts;
  ends.push_back(stored.size());
  for (size_t end : ends) {
    // One byte more than the block, for a carriage return held from the block before: "a\r" then
    // "b" gives "a", then "\rb" from a single byte.
    Bytes part(end - start + 1);
    part.resize(reader.decode(stored.data() + start, end - start, key, part.data()));
    out.insert(out.end(), part.begin(), part.end());
    start = end;
  }
  uint8_t last;
  // A carriage return that ends the whole input is still held here, as nothing followed to decide
  // about it.
  if (reader.finish(key, &last)) out.push_back(last);
  return out;
}

Bytes bytes(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

// The plaintext byte that encodes to `coded` under the key.
uint8_t plain_for(uint8_t coded, uint8_t key) {
  // The row is indexed by plaintext byte, so the position of the coded value is the answer.
  const auto& row = testing_support::known_encoding(key);
  return static_cast<uint8_t>(std::find(row.begin(), row.end(), coded) - row.begin());
}

TEST(EncodedFile, CrLfIsOneLineFeedAndEveryOtherByteIsData) {
  const std::pair<std::string, std::string> cases[] = {
      {"a\r\nb", "a\nb"},   {"\r", "\r"}, {"\r\r\n", "\r\n"},
      {"a\rb", "a\rb"},     {"\n", "\n"}, {"\x1a\r\x1a", "\x1a\r\x1a"},
      {"\r\n\r\n", "\n\n"}, {"", ""},
  };
  for (const auto& [stored, encoded] : cases) {
    for (size_t cut = 0; cut <= stored.size(); ++cut) {
      EXPECT_EQ(read_back(bytes(stored), {cut}), bytes(encoded)) << "cut at " << cut;
    }
  }
}

TEST(EncodedFile, ABlockEndingInCarriageReturnWaitsForTheNext) {
  Bytes stored = bytes("ab\r\ncd\r\r\n\r");
  for (size_t a = 0; a <= stored.size(); ++a) {
    // Starting at a makes the middle block empty when the cuts meet, and a held carriage return
    // has to outlast it.
    for (size_t b = a; b <= stored.size(); ++b) {
      ASSERT_EQ(read_back(stored, {a, b}), bytes("ab\ncd\r\n\r")) << a << "," << b;
    }
  }
}

TEST(EncodedFile, TheStoredFormIsTheEncodingWithCrLfForEveryEncodedLineFeed) {
  std::string every_byte;
  for (int b = 0; b < 256; ++b) every_byte += static_cast<char>(b);
  for (const testing_support::KnownEncoding& row : testing_support::kKnownEncodings) {
    EXPECT_EQ(stored_form(bytes(every_byte), row.key),
              bytes(testing_support::known_stored_form(every_byte, row.key)))
        << int(row.key);
  }
  // Under every other key too, each encoded line feed and only those gain a CR.
  for (int key = 0; key < 256; ++key) {
    Bytes expected;
    Bytes coded = bytes(every_byte);
    // Encoding in place without the reshaping gives an expectation that does not depend on the
    // known table.
    encode_block(coded.data(), coded.size(), static_cast<uint8_t>(key));
    for (uint8_t e : coded) {
      if (e == '\n') expected.push_back('\r');
      expected.push_back(e);
    }
    ASSERT_EQ(stored_form(bytes(every_byte), static_cast<uint8_t>(key)), expected) << key;
  }
  // A password of 8 turns the line feed into 0x1A, stored as it is.
  EXPECT_EQ(stored_form(bytes("a\nb"), 8), bytes("a\x1a"
                                                 "b"));
}

TEST(EncodedFile, RandomBytesComeBackWhateverTheKeyAndTheBlocks) {
  // A fixed seed gives the same bytes and cuts on every run.
  std::mt19937 random(7);
  for (size_t size : {0, 1, 2, 3, 64, 4095, 4096, 4097, 100000}) {
    for (uint8_t key : std::initializer_list<uint8_t>{1, 3, 8, 19}) {
      Bytes plain(size);
      // Rich in the bytes that turn into 0x0D and 0x0A.
      const uint8_t special[] = {plain_for('\r', key), plain_for('\n', key)};
      for (auto& b : plain)
        b = random() % 4 == 0 ? special[random() % 2] : static_cast<uint8_t>(random());
      Bytes stored = stored_form(plain, key);
      std::vector<size_t> cuts;
      // Steps of at least 1 keep the cuts rising, as read_back needs; only the first can be 0.
      for (size_t at = random() % 97; at < stored.size(); at += 1 + random() % 4096) {
        cuts.push_back(at);
      }
      EXPECT_EQ(read_back(stored, cuts, key), plain) << size << " key " << int(key);
    }
  }
}

}  // namespace
}  // namespace cipher
