#include "cipher/encoded_file.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/text_mode.h"

namespace cipher {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes stored_form(const Bytes& encoded) {
  Bytes out(2 * encoded.size());
  out.resize(platform::expand_line_feeds(encoded.data(), encoded.size(), out.data()));
  return out;
}

// Reads `stored` back in blocks cut at the given offsets.
Bytes read_back(const Bytes& stored, const std::vector<size_t>& cuts) {
  EncodedReader reader;
  Bytes out;
  size_t start = 0;
  std::vector<size_t> ends = cuts;
  ends.push_back(stored.size());
  for (size_t end : ends) {
    Bytes part(end - start + 1);
    part.resize(reader.collapse(stored.data() + start, end - start, part.data()));
    out.insert(out.end(), part.begin(), part.end());
    start = end;
  }
  uint8_t last;
  if (reader.finish(&last)) out.push_back(last);
  return out;
}

Bytes bytes(const std::string& s) {
  return Bytes(s.begin(), s.end());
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
    for (size_t b = a; b <= stored.size(); ++b) {
      ASSERT_EQ(read_back(stored, {a, b}), bytes("ab\ncd\r\n\r")) << a << "," << b;
    }
  }
}

TEST(EncodedFile, RandomBytesComeBackWhateverTheBlocks) {
  std::mt19937 random(7);
  for (size_t size : {0, 1, 2, 3, 64, 4095, 4096, 4097, 100000}) {
    Bytes encoded(size);
    // Rich in the two bytes that matter.
    for (auto& b : encoded) b = random() % 4 == 0 ? (random() % 2 ? '\r' : '\n') : random();
    Bytes stored = stored_form(encoded);
    std::vector<size_t> cuts;
    for (size_t at = random() % 97; at < stored.size(); at += 1 + random() % 4096) {
      cuts.push_back(at);
    }
    EXPECT_EQ(read_back(stored, cuts), encoded) << size;
  }
}

}  // namespace
}  // namespace cipher
