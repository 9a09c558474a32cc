#include "engine/utf8.h"

#include <gtest/gtest.h>

#include <string>

#include "cipher/transform.h"

namespace platform {
namespace {

struct LengthCase {
  std::string bytes;
  int length;
};

TEST(Utf8, SequenceLengthsFollowTheValidRanges) {
  const LengthCase cases[] = {
      {"A", 1},
      {"\x7f", 1},
      {"\xc2\x80", 2},
      {"\xdf\xbf", 2},
      {"\xe0\xa0\x80", 3},
      {"\xed\x9f\xbf", 3},  // the last before the surrogates
      {"\xee\x80\x80", 3},
      {"\xef\xbf\xbf", 3},
      {"\xf0\x90\x80\x80", 4},
      {"\xf4\x8f\xbf\xbf", 4},  // U+10FFFF
      {"\xc0\xaf", 0},          // over-long
      {"\xc1\xbf", 0},
      {"\xe0\x9f\xbf", 0},
      {"\xf0\x8f\xbf\xbf", 0},
      {"\xed\xa0\x80", 0},  // a surrogate
      {"\xed\xbf\xbf", 0},
      {"\xf4\x90\x80\x80", 0},  // past U+10FFFF
      {"\xf5\x80\x80\x80", 0},
      {"\xff", 0},
      {"\x80", 0},  // a stray continuation
      {"\xe2(", 0},
      {"\xe2\x82(", 0},
      {"\xe2\x82", kCutSequence},
      {"\xf0\x9f\x98", kCutSequence},
      {"\xc3", kCutSequence},
  };
  for (const LengthCase& c : cases) {
    EXPECT_EQ(utf8_sequence_length(c.bytes), c.length) << testing::PrintToString(c.bytes);
  }
}

TEST(Utf8, CodePointsOfEveryLength) {
  EXPECT_EQ(utf8_code_point("A"), U'A');
  EXPECT_EQ(utf8_code_point("\xc3\xa9"), U'\u00e9');
  EXPECT_EQ(utf8_code_point("\xe2\x82\xac"), U'\u20ac');
  EXPECT_EQ(utf8_code_point("\xf4\x8f\xbf\xbf"), U'\U0010ffff');
}

struct CountCase {
  std::string bytes;
  size_t characters;
};

TEST(Utf8, AValidSequenceIsOneCharacterAnyOtherByteOneToo) {
  const CountCase cases[] = {
      {"", 0},
      {"perch\xc3\xa9", 6},  // UTF-8
      {"perch\xe9", 6},      // Windows-1252
      {"citt\xc3\xa0.txt", 9},
      {"\xe4\xb8\xad\xe6\x96\x87", 2},
      {"\xf0\x9f\x98\x80!", 2},
      {"\xc3\x83\xc2\xa9", 2},  // 1252 bytes that happen to be UTF-8 count as UTF-8
      {"\xc0\xaf", 2},
      {"\xed\xa0\x80", 3},
      {"\xe2\x82", 2},
      {"a\x80\x80z", 4},
  };
  for (const CountCase& c : cases) {
    EXPECT_EQ(count_characters(c.bytes), c.characters) << testing::PrintToString(c.bytes);
  }
}

TEST(Utf8, ThePasswordKeyCountsCharactersTheSameWay) {
  EXPECT_EQ(cipher::length_key("perch\xc3\xa9"), 6);
  EXPECT_EQ(cipher::length_key("perch\xe9"), 6);
  EXPECT_EQ(cipher::length_key("\xe4\xb8\xad"), 1);
  EXPECT_EQ(cipher::length_key(std::string(300, 'x')), 300 % 256);
}

TEST(Utf8, WidthsComeFromTheUtf8LocaleWhateverTheEnvironment) {
  EXPECT_EQ(display_width(U'a'), 1);
  EXPECT_EQ(display_width(U'\u00e9'), 1);
  EXPECT_EQ(display_width(U'\u4e2d'), 2);
  EXPECT_EQ(display_width(U'\uff21'), 2);  // fullwidth A
  EXPECT_EQ(display_width(U'\u0301'), 0);  // combining acute
  EXPECT_EQ(display_width(U'\u0007'), -1);
}

struct GlyphCase {
  const char* name;
  std::string bytes;
  GlyphKind kind;
  int consumed;
  char32_t code_point;
  int width;
};

// What the screen shows for the first character of every kind of byte sequence.
TEST(Utf8, TheScreenShowsValidUtf8AsItsCharacterAndOtherBytesAsWindows1252) {
  const GlyphCase cases[] = {
      {"ascii", "A", GlyphKind::shown, 1, U'A', 1},
      {"two_bytes", "\xc3\xa9", GlyphKind::shown, 2, U'\u00e9', 1},
      {"three_bytes", "\xe2\x82\xac", GlyphKind::shown, 3, U'\u20ac', 1},
      {"four_bytes_wide", "\xf0\x9f\x98\x80", GlyphKind::shown, 4, U'\U0001f600', 2},
      {"wide", "\xe4\xb8\xad", GlyphKind::shown, 3, U'\u4e2d', 2},
      {"combining", "\xcc\x81", GlyphKind::shown, 2, U'\u0301', 0},
      {"over_long", "\xc0\xaf", GlyphKind::shown, 1, U'\u00c0', 1},
      {"over_long_three", "\xe0\x80\xaf", GlyphKind::shown, 1, U'\u00e0', 1},
      {"surrogate", "\xed\xa0\x80", GlyphKind::shown, 1, U'\u00ed', 1},
      {"past_10ffff", "\xf4\x90\x80\x80", GlyphKind::shown, 1, U'\u00f4', 1},
      {"cut_at_the_end", "\xe2\x82", GlyphKind::shown, 1, U'\u00e2', 1},
      {"lead_then_ascii", "\xe9t\xe0", GlyphKind::shown, 1, U'\u00e9', 1},
      {"stray_continuation", "\x80", GlyphKind::shown, 1, U'\u20ac', 1},
      {"1252_quote", "\x92", GlyphKind::shown, 1, U'\u2019', 1},
      {"c1_as_utf8", "\xc2\x85", GlyphKind::shown, 2, U'\ufffd', 1},
      {"c1_csi_as_utf8", "\xc2\x9b", GlyphKind::shown, 2, U'\ufffd', 1},
      {"undefined_81", "\x81", GlyphKind::shown, 1, U'\ufffd', 1},
      {"undefined_8d", "\x8d", GlyphKind::shown, 1, U'\ufffd', 1},
      {"undefined_8f", "\x8f", GlyphKind::shown, 1, U'\ufffd', 1},
      {"undefined_90", "\x90", GlyphKind::shown, 1, U'\ufffd', 1},
      {"undefined_9d", "\x9d", GlyphKind::shown, 1, U'\ufffd', 1},
      {"bidi_override", "\xe2\x80\xae", GlyphKind::shown, 3, U'\ufffd', 1},
      {"bidi_embedding", "\xe2\x80\xaa", GlyphKind::shown, 3, U'\ufffd', 1},
      {"bidi_isolate", "\xe2\x81\xa6", GlyphKind::shown, 3, U'\ufffd', 1},
      {"bidi_isolate_end", "\xe2\x81\xa9", GlyphKind::shown, 3, U'\ufffd', 1},
      {"zero_width_space", "\xe2\x80\x8b", GlyphKind::shown, 3, U'\ufffd', 1},
      {"right_to_left_mark", "\xe2\x80\x8f", GlyphKind::shown, 3, U'\ufffd', 1},
      {"escape", "\x1b[2J", GlyphKind::shown, 1, U'\u241b', 1},
      {"nul", std::string(1, '\0'), GlyphKind::shown, 1, U'\u2400', 1},
      {"bel", "\a", GlyphKind::shown, 1, U'\u2407', 1},
      {"delete", "\x7f", GlyphKind::shown, 1, U'\u2421', 1},
      {"cr_lf", "\r\n", GlyphKind::hidden, 1, U'\r', 0},
      {"lone_cr", "\rx", GlyphKind::shown, 1, U'\u240d', 1},
      {"cr_cr_lf", "\r\r\n", GlyphKind::shown, 1, U'\u240d', 1},
      {"final_cr", "\r", GlyphKind::shown, 1, U'\u240d', 1},
      {"line_feed", "\n", GlyphKind::line_feed, 1, U'\n', 0},
      {"tab", "\t", GlyphKind::tab, 1, U'\t', 0},
  };
  for (const GlyphCase& c : cases) {
    Glyph glyph = next_glyph(c.bytes, true);
    EXPECT_EQ(glyph.kind, c.kind) << c.name;
    EXPECT_EQ(glyph.consumed, c.consumed) << c.name;
    EXPECT_EQ(glyph.code_point, c.code_point) << c.name;
    EXPECT_EQ(glyph.width, c.width) << c.name;
  }
}

TEST(Utf8, TextThatMayGoOnWaitsForIt) {
  for (std::string bytes : {"\xe2\x82", "\xf0\x9f\x98", "\xc3", "\r"}) {
    EXPECT_EQ(next_glyph(bytes, false).kind, GlyphKind::cut) << testing::PrintToString(bytes);
  }
  EXPECT_EQ(next_glyph("\xe2(", false).kind, GlyphKind::shown);
  EXPECT_EQ(next_glyph("\xe2\x82\xac", false).consumed, 3);
}

}  // namespace
}  // namespace platform
