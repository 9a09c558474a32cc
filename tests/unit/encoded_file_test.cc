#include "cipher/encoded_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <random>
#include <stdexcept>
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

// The rule a byte at a time, as the tests hold the coding to it.
Bytes expanded(const Bytes& plain) {
  Bytes out;
  for (uint8_t b : plain) {
    if (b == '\n') out.push_back('\r');
    out.push_back(b);
  }
  return out;
}

Bytes collapsed(const Bytes& stored) {
  Bytes out;
  for (size_t i = 0; i < stored.size(); ++i) {
    if (stored[i] == '\n' && i > 0 && stored[i - 1] == '\r') out.pop_back();
    out.push_back(stored[i]);
  }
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

// The plaintext byte that encodes to `coded` under the key (the transform's own tests hold
// encode_byte to the known table).
uint8_t plain_for(uint8_t coded, uint8_t key) {
  for (int p = 0; p < 256; ++p) {
    if (encode_byte(static_cast<uint8_t>(p), key) == coded) return static_cast<uint8_t>(p);
  }
  throw std::logic_error("the transform is not a bijection");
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
    Bytes coded = bytes(every_byte);
    encode_block(coded.data(), coded.size(), static_cast<uint8_t>(key));
    ASSERT_EQ(stored_form(bytes(every_byte), static_cast<uint8_t>(key)), expanded(coded)) << key;
  }
  // A password of 8 turns the line feed into 0x1A, stored as it is.
  EXPECT_EQ(stored_form(bytes("a\nb"), 8), bytes("a\x1a"
                                                 "b"));
}

// Line feeds are found 32 bytes at a time, runs of eight such blocks are skipped whole, and a
// block is worked in pieces of 16 KiB: a line feed (or a carriage return before one) at either
// side of each of those edges, alone or beside others, is stored and read as any other.
TEST(EncodedFile, LineFeedsAtWordChunkAndPieceEdgesKeepTheRule) {
  const size_t piece = 16 << 10;
  struct Case {
    size_t size;
    std::vector<size_t> line_feeds;
    std::vector<size_t> carriage_returns;  // in the plaintext, where they stay data
  };
  const Case cases[] = {
      {16, {0}, {}},
      {16, {7, 8}, {}},
      {16, {15}, {14}},
      {24, {7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, {}},
      {64, {63}, {62}},
      {128, {0, 63, 64, 127}, {}},
      {129, {63, 64, 65, 128}, {62}},
      {200, {56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71}, {55}},
      {200, {127, 128, 135, 136, 143, 144}, {126, 134, 142}},
      {2 * piece + 3, {piece - 1, piece, 2 * piece - 1, 2 * piece + 2}, {piece - 2}},
      {piece + 1, {piece - 1}, {piece - 2, piece}},
      {700, {31, 32, 255, 256, 257, 288, 289, 511, 512, 513, 607, 608}, {30, 254}},
      {700, {0, 1, 2, 33, 34, 35, 63, 64, 95, 96, 97}, {}},
  };
  for (const Case& c : cases) {
    Bytes plain(c.size, 'x');
    for (size_t at : c.line_feeds) plain[at] = '\n';
    for (size_t at : c.carriage_returns) plain[at] = '\r';
    // Key 0 leaves every byte as it is, so the plaintext's line feeds are the ones stored.
    Bytes expected = expanded(plain);
    Bytes stored = stored_form(plain, 0);
    EXPECT_EQ(stored, expected) << c.size << " bytes, first line feed " << c.line_feeds[0];
    EXPECT_EQ(read_back(stored, {}), plain) << c.size << " bytes, whole";
    for (size_t cut :
         {size_t{1}, size_t{32}, size_t{63}, size_t{64}, size_t{65}, size_t{257}, piece}) {
      if (cut >= stored.size()) continue;
      EXPECT_EQ(read_back(stored, {cut}), plain) << c.size << " bytes, cut at " << cut;
    }
  }
}

// Reading keeps every byte but the carriage return of a CR LF: a lone CR, CRs in a row before
// a LF, a LF with none, and 0x1A anywhere are data, wherever they fall against the words and
// chunks the reader takes.
TEST(EncodedFile, ReadingDropsOnlyTheCarriageReturnOfEachCrLf) {
  const std::pair<std::string, std::string> patterns[] = {
      {"\r\n", "\n"},           {"\r\r\n", "\r\n"},
      {"\n\n", "\n\n"},         {"\r", "\r"},
      {"\x1a", "\x1a"},         {"\x1a\r\n\x1a", "\x1a\n\x1a"},
      {"\r\x1a\n", "\r\x1a\n"}, {"\n\r", "\n\r"},
  };
  for (const auto& [stored_part, read_part] : patterns) {
    for (size_t at : {size_t{0}, size_t{6}, size_t{7}, size_t{8}, size_t{62}, size_t{63},
                      size_t{64}, size_t{126}, size_t{127}, size_t{150}}) {
      Bytes stored(160, 'y');
      Bytes expected(160, 'y');
      std::copy(stored_part.begin(), stored_part.end(), stored.begin() + static_cast<long>(at));
      expected.erase(expected.begin() + static_cast<long>(at),
                     expected.begin() + static_cast<long>(at + stored_part.size()));
      expected.insert(expected.begin() + static_cast<long>(at), read_part.begin(), read_part.end());
      EXPECT_EQ(read_back(stored, {}), expected)
          << "pattern " << testing::PrintToString(stored_part) << " at " << at;
      EXPECT_EQ(read_back(stored, {at + 1}), expected)
          << "pattern " << testing::PrintToString(stored_part) << " at " << at << ", cut after";
    }
  }
}

// A block with one line feed, two, or a run of them goes each its own way (a run of blocks
// with none is copied whole): at every offset of a size that takes runs, single blocks and the
// bytes after them, both directions keep the rule, read whole and cut where the bytes sit.
TEST(EncodedFile, OneTwoOrARunOfLineFeedsAtEveryOffsetKeepTheRule) {
  constexpr size_t kSize = 700;
  for (size_t at = 0; at < kSize; ++at) {
    std::vector<std::vector<size_t>> placings;
    for (size_t apart = 0; apart <= 40; ++apart) placings.push_back({at, at + apart});
    for (size_t run : {3, 4, 31, 32, 33, 70}) {
      std::vector<size_t> line_feeds;
      for (size_t k = 0; k < run; ++k) line_feeds.push_back(at + k);
      placings.push_back(line_feeds);
    }
    for (const std::vector<size_t>& line_feeds : placings) {
      Bytes plain(kSize, 'x');
      for (size_t lf : line_feeds) {
        if (lf < kSize) plain[lf] = '\n';
      }
      Bytes stored = stored_form(plain, 0);
      ASSERT_EQ(stored, expanded(plain)) << "at " << at << ", " << line_feeds.size() << " lfs";
      ASSERT_EQ(read_back(stored, {}), plain) << "at " << at << ", " << line_feeds.size();
      ASSERT_EQ(read_back(stored, {at + 1}), plain) << "at " << at << ", cut after it";
    }
  }
}

// Reading: a CR LF pair, one beside a lone CR or LF, or two pairs some bytes apart, at every
// offset, against the rule a byte at a time.
TEST(EncodedFile, PairsAndLoneBytesAtEveryOffsetReadAsTheRuleSays) {
  constexpr size_t kSize = 700;
  const std::string patterns[] = {"\r\n", "\r\r\n", "\n\r", "\r", "\n", "\r\n\n", "\r\n\r\n"};
  for (size_t at = 0; at < kSize; ++at) {
    std::vector<std::pair<std::string, size_t>> placings;
    for (const std::string& pattern : patterns) placings.push_back({pattern, kSize});
    for (size_t apart = 2; apart <= 40; ++apart) placings.push_back({"\r\n", at + apart});
    for (const auto& [pattern, second] : placings) {
      Bytes stored(kSize, 'y');
      for (size_t k = 0; k < pattern.size() && at + k < kSize; ++k) {
        stored[at + k] = static_cast<uint8_t>(pattern[k]);
      }
      if (second + 1 < kSize) {
        stored[second] = '\r';
        stored[second + 1] = '\n';
      }
      Bytes expected = collapsed(stored);
      ASSERT_EQ(read_back(stored, {}), expected) << testing::PrintToString(pattern) << " at " << at;
      ASSERT_EQ(read_back(stored, {at + 1}), expected)
          << testing::PrintToString(pattern) << " at " << at << ", cut after it";
    }
  }
}

TEST(EncodedFile, RandomBytesComeBackWhateverTheKeyAndTheBlocks) {
  std::mt19937 random(7);
  for (size_t size : {0, 1, 2, 3, 64, 127, 128, 129, 4095, 4096, 4097, 100000}) {
    for (uint8_t key = 1; key <= 19; ++key) {
      Bytes plain(size);
      // Rich in the bytes that turn into 0x0D and 0x0A.
      const uint8_t special[] = {plain_for('\r', key), plain_for('\n', key)};
      for (auto& b : plain)
        b = random() % 4 == 0 ? special[random() % 2] : static_cast<uint8_t>(random());
      Bytes stored = stored_form(plain, key);
      std::vector<size_t> cuts;
      for (size_t at = random() % 97; at < stored.size(); at += 1 + random() % 4096) {
        cuts.push_back(at);
      }
      EXPECT_EQ(read_back(stored, cuts, key), plain) << size << " key " << int(key);
    }
  }
}

}  // namespace
}  // namespace cipher
