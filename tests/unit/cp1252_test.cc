/*
 * Checks the Windows-1252 mapping in both directions and the UTF-8 encoder: chosen bytes first,
 * then a round trip of all 256.
 */
#include "engine/cp1252.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

TEST(Cp1252, MapsTheProgramsAccentedLetterAndTheHighBlock) {
  EXPECT_EQ(cp1252_to_unicode(0xe8), U'\u00e8');  // è
  EXPECT_EQ(cp1252_to_unicode(0x80), U'\u20ac');  // €
  EXPECT_EQ(cp1252_to_unicode(0x92), U'\u2019');  // right single quote
  EXPECT_EQ(cp1252_to_unicode(0xff), U'\u00ff');
  EXPECT_EQ(cp1252_to_unicode('a'), U'a');
  EXPECT_EQ(cp1252_to_unicode(0x81), 0u);  // undefined
}

TEST(Cp1252, EveryDefinedByteComesBackFromItsCodePoint) {
  int undefined = 0;
  for (int b = 0; b < 256; ++b) {
    char32_t cp = cp1252_to_unicode(static_cast<uint8_t>(b));
    // Zero means undefined, except for byte 0, which really is U+0000 and takes the round trip.
    if (b != 0 && cp == 0) {
      ++undefined;
      continue;
    }
    EXPECT_EQ(unicode_to_cp1252(cp), b) << b;
  }
  EXPECT_EQ(undefined, 5);
  EXPECT_EQ(unicode_to_cp1252(U'\u4e2d'), -1);
}

TEST(Cp1252, EncodesUtf8OfEveryLength) {
  std::string out;
  // Appended in turn, these take one, two, three and four bytes.
  append_utf8(out, U'A');
  append_utf8(out, U'\u00e8');
  append_utf8(out, U'\u20ac');
  append_utf8(out, U'\U0001F600');
  EXPECT_EQ(out, "A\xc3\xa8\xe2\x82\xac\xf0\x9f\x98\x80");
}

}  // namespace
}  // namespace engine
