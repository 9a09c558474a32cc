#include "engine/cp1252.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

TEST(Cp1252, MapsTheProgramsAccentedLetterAndTheHighBlock) {
  EXPECT_EQ(cp1252_to_utf8("\xe8"), "\xc3\xa8");      // è
  EXPECT_EQ(cp1252_to_utf8("\x80"), "\xe2\x82\xac");  // €
  EXPECT_EQ(cp1252_to_utf8("\x92"), "\xe2\x80\x99");  // right single quote
  EXPECT_EQ(cp1252_to_utf8("\xff"), "\xc3\xbf");
  EXPECT_EQ(cp1252_to_utf8("abc"), "abc");
  EXPECT_EQ(cp1252_to_utf8("\x81"), "\xef\xbf\xbd");  // undefined: replacement mark
}

TEST(Cp1252, EveryDefinedByteComesBackFromItsCodePoint) {
  int undefined = 0;
  for (int b = 0; b < 256; ++b) {
    char32_t cp = cp1252_to_unicode(static_cast<uint8_t>(b));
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
  append_utf8(out, U'A');
  append_utf8(out, U'\u00e8');
  append_utf8(out, U'\u20ac');
  append_utf8(out, U'\U0001F600');
  EXPECT_EQ(out, "A\xc3\xa8\xe2\x82\xac\xf0\x9f\x98\x80");
}

}  // namespace
}  // namespace engine
