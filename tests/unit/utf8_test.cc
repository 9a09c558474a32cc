#include "engine/utf8.h"

#include <gtest/gtest.h>

#include <string>

#include "cipher/transform.h"
#include "engine/cp1252.h"

namespace engine {
namespace {

// The length is 1 to 4 for a valid sequence at the front of the bytes, 0 when no valid one starts
// there, and kCutSequence when the bytes end before a sequence that could still become valid.
struct LengthCase {
  std::string bytes;
  int length;
};

TEST(Utf8, SequenceLengthsFollowTheValidRanges) {
  // The cases sit on both sides of each limit, which often depends on the second byte. E0 A0 80 is
  // U+0800, the first character that needs three bytes, while E0 9F BF would be U+07FF, which fits
  // in two and is refused. E2 82 is cut because a third byte may complete it, but E2 82 followed
  // by a bracket is already wrong and gives 0.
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
    // PrintToString escapes the bytes, so a failing case can be read even when it is not valid
    // UTF-8.
    EXPECT_EQ(utf8_sequence_length(c.bytes), c.length) << testing::PrintToString(c.bytes);
  }
}

TEST(Utf8, CodePointsOfEveryLength) {
  EXPECT_EQ(utf8_code_point("A"), U'A');
  // The lead byte holds the high bits and each continuation byte adds six: C3 A9 is 3 * 64 + 0x29
  // = 0xE9.
  EXPECT_EQ(utf8_code_point("\xc3\xa9"), U'\u00e9');
  EXPECT_EQ(utf8_code_point("\xe2\x82\xac"), U'\u20ac');
  EXPECT_EQ(utf8_code_point("\xf4\x8f\xbf\xbf"), U'\U0010ffff');
}

struct CountCase {
  std::string bytes;
  size_t characters;
};

TEST(Utf8, AValidSequenceIsOneCharacterAnyOtherByteOneToo) {
  // A refused or cut sequence is counted byte by byte, not skipped as a whole: the surrogate ED A0
  // 80 makes three characters and the unfinished E2 82 makes two. Text saved in either encoding
  // thus gives the same count, 6 for both spellings of the accented word.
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

// The key has to come from characters, not bytes, or the same password typed in a UTF-8 and in a
// Windows-1252 terminal would give different keys. The accented word has 7 bytes in UTF-8 and 6 in
// Windows-1252, yet its key is 6 in both.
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
  // A control character has no width, and -1 says so. It must not be added to a column, which
  // would move back by one.
  EXPECT_EQ(display_width(U'\u0007'), -1);
}

// What one call of next_glyph should return: consumed counts bytes of the input, while width
// counts screen columns, and the two are independent. The four-byte face takes two columns, and
// the two-byte combining accent takes none.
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
  // When a sequence is not valid, just its first byte is consumed, so the bytes after it are read
  // afresh: E9 before a "t" shows as one accented letter and the "t" is kept. Controls show as the
  // pictures from U+2400 on, so escape, 0x1B, becomes U+241B and the rest of its command is left
  // as plain text. A carriage return is hidden only when a line feed comes right after it. The
  // zero byte is built by count, because a string made from a plain literal would end before it.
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
      {"soft_hyphen_as_1252", "\xad", GlyphKind::shown, 1, U'\ufffd', 1},
      {"nbsp_as_1252", "\xa0", GlyphKind::shown, 1, U'\u00a0', 1},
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
    // True says that no more text follows, so a cut sequence or a final carriage return is shown
    // at once instead of being held back.
    Glyph glyph = next_glyph(c.bytes, true);
    EXPECT_EQ(glyph.kind, c.kind) << c.name;
    EXPECT_EQ(glyph.consumed, c.consumed) << c.name;
    EXPECT_EQ(glyph.code_point, c.code_point) << c.name;
    EXPECT_EQ(glyph.width, c.width) << c.name;
  }
}

struct CodePointCase {
  const char* name;
  char32_t code_point;
};

// append_utf8 adds to the string it is given, so this starts from an empty one to get the bytes of
// a single character.
std::string utf8(char32_t code_point) {
  std::string bytes;
  append_utf8(bytes, code_point);
  return bytes;
}

// Each kind of character the Unicode data says hides text or reorders it, at both ends of its
// ranges, shows as the replacement mark in one column.
TEST(Utf8, InvisibleCharactersShowAsTheReplacementMark) {
  const CodePointCase cases[] = {
      // Bidi_Control
      {"arabic_letter_mark", 0x061C},
      {"left_to_right_mark", 0x200E},
      {"left_to_right_embedding", 0x202A},
      {"right_to_left_override", 0x202E},
      {"left_to_right_isolate", 0x2066},
      {"pop_directional_isolate", 0x2069},
      // Default_Ignorable_Code_Point: format characters
      {"soft_hyphen", 0x00AD},
      {"mongolian_vowel_separator", 0x180E},
      {"zero_width_space", 0x200B},
      {"zero_width_joiner", 0x200D},
      {"word_joiner", 0x2060},
      {"invisible_plus", 0x2064},
      {"nominal_digit_shapes", 0x206F},
      {"zero_width_no_break_space", 0xFEFF},
      {"shorthand_format_overlap", 0x1BCA0},
      {"shorthand_format_up_step", 0x1BCA3},
      {"musical_begin_beam", 0x1D173},
      {"musical_end_phrase", 0x1D17A},
      {"language_tag", 0xE0001},
      {"tag_space", 0xE0020},
      {"cancel_tag", 0xE007F},
      // Default_Ignorable_Code_Point: marks
      {"combining_grapheme_joiner", 0x034F},
      {"khmer_inherent_aq", 0x17B4},
      {"khmer_inherent_aa", 0x17B5},
      {"mongolian_free_variation_selector", 0x180B},
      {"mongolian_free_variation_selector_four", 0x180F},
      {"variation_selector_1", 0xFE00},
      {"variation_selector_16", 0xFE0F},
      {"variation_selector_17", 0xE0100},
      {"variation_selector_256", 0xE01EF},
      // Default_Ignorable_Code_Point: fillers that are letters, some of them wide
      {"hangul_choseong_filler", 0x115F},
      {"hangul_jungseong_filler", 0x1160},
      {"hangul_filler", 0x3164},
      {"halfwidth_hangul_filler", 0xFFA0},
      // Default_Ignorable_Code_Point: not yet assigned
      {"reserved_2065", 0x2065},
      {"reserved_fff0", 0xFFF0},
      {"reserved_fff8", 0xFFF8},
      {"reserved_e0000", 0xE0000},
      {"reserved_e0002", 0xE0002},
      {"reserved_e0fff", 0xE0FFF},
      // Format characters that are not prepended marks
      {"interlinear_annotation_anchor", 0xFFF9},
      {"interlinear_annotation_terminator", 0xFFFB},
      {"egyptian_vertical_joiner", 0x13430},
      {"egyptian_end_walled_enclosure", 0x1343F},
  };
  for (const CodePointCase& c : cases) {
    std::string bytes = utf8(c.code_point);
    // The "x" keeps the character from being the last thing in the text, so there is nothing to
    // wait for and both values of complete have to give the same glyph.
    for (bool complete : {false, true}) {
      Glyph glyph = next_glyph(bytes + "x", complete);
      EXPECT_EQ(glyph.kind, GlyphKind::shown) << c.name;
      // The whole sequence is consumed although another character is shown: 3 bytes for U+200B, 4
      // for U+E0001. A smaller count would leave continuation bytes behind to be shown as
      // Windows-1252.
      EXPECT_EQ(glyph.consumed, static_cast<int>(bytes.size())) << c.name;
      EXPECT_EQ(glyph.code_point, U'\ufffd') << c.name;
      // The width is that of the replacement mark, not of the hidden character, which may itself
      // take no column or two. A wrong value here would put the rest of the line out of place.
      EXPECT_EQ(glyph.width, 1) << c.name;
    }
  }
}

// The characters just outside those ranges, marks and wide ones included, and the prepended
// marks, which show as glyphs, keep their own look and width.
TEST(Utf8, CharactersBesideTheInvisibleOnesShowAsThemselves) {
  const CodePointCase cases[] = {
      {"not_sign", 0x00AC},
      {"registered_sign", 0x00AE},
      {"combining_x_below", 0x034E},
      {"combining_right_arrowhead", 0x0350},
      {"arabic_semicolon", 0x061B},
      {"arabic_end_of_text_mark", 0x061D},
      {"arabic_number_sign", 0x0600},
      {"arabic_end_of_ayah", 0x06DD},
      {"hangul_choseong_ieung_hieuh", 0x115E},
      {"hangul_jungseong_a", 0x1161},
      {"khmer_independent_vowel", 0x17B3},
      {"khmer_vowel_sign_aa", 0x17B6},
      {"mongolian_nirugu", 0x180A},
      {"mongolian_digit_zero", 0x1810},
      {"hair_space", 0x200A},
      {"hyphen", 0x2010},
      {"superscript_zero", 0x2070},
      {"hangul_letter_i", 0x3163},
      {"hangul_letter_ssangnieun", 0x3165},
      {"presentation_form_comma", 0xFE10},
      {"halfwidth_katakana_semi_voiced", 0xFF9F},
      {"halfwidth_hangul_kiyeok", 0xFFA1},
      {"object_replacement_character", 0xFFFC},
      {"shorthand_format_before_overlap", 0x1BC9F},
      {"musical_symbol_before_beam", 0x1D172},
      {"musical_combining_accent", 0x1D17B},
      {"combining_enclosing_keycap", 0x20E3},
      {"skin_tone_modifier", 0x1F3FD},
  };
  for (const CodePointCase& c : cases) {
    // A negative width would mean that the locale cannot print the character, and then the
    // comparison of widths below would prove nothing.
    ASSERT_GE(display_width(c.code_point), 0) << c.name;
    Glyph glyph = next_glyph(utf8(c.code_point), true);
    EXPECT_EQ(glyph.kind, GlyphKind::shown) << c.name;
    EXPECT_EQ(glyph.code_point, c.code_point) << c.name;
    // The expected width is asked of display_width, not written in the table, because the list
    // mixes marks of no width with narrow and wide characters.
    EXPECT_EQ(glyph.width, display_width(c.code_point)) << c.name;
  }
}

TEST(Utf8, TextThatMayGoOnWaitsForIt) {
  // Each of these could still change its meaning: a further byte may finish the sequence, and a
  // line feed may turn the carriage return into a hidden one. The cut kind tells the caller to
  // come back with more text.
  for (std::string bytes : {"\xe2\x82", "\xf0\x9f\x98", "\xc3", "\r"}) {
    EXPECT_EQ(next_glyph(bytes, false).kind, GlyphKind::cut) << testing::PrintToString(bytes);
  }
  // A bracket can never continue E2, so waiting would not help and the byte is shown even though
  // the text may go on.
  EXPECT_EQ(next_glyph("\xe2(", false).kind, GlyphKind::shown);
  EXPECT_EQ(next_glyph("\xe2\x82\xac", false).consumed, 3);
}

}  // namespace
}  // namespace engine
