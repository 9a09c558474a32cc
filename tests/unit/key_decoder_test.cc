#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

struct KeyCase {
  const char* name;
  std::string bytes;
  int first;
  int second;
};

class KeyDecoderSequences : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyDecoderSequences, GiveTheirCodesAndNeedAllTheirBytes) {
  const KeyCase& c = GetParam();
  DecodedKey key = decode_key(c.bytes, false);
  ASSERT_EQ(key.status, KeyStatus::key);
  EXPECT_EQ(key.consumed, c.bytes.size());
  EXPECT_EQ(key.first, c.first);
  EXPECT_EQ(key.second, c.second);
  // Cut short, the same bytes are a sequence still arriving.
  for (size_t n = 1; n < c.bytes.size(); ++n) {
    EXPECT_EQ(decode_key(c.bytes.substr(0, n), false).status, KeyStatus::need_more) << n;
  }
  // Followed by more typing, the key takes only its own bytes.
  EXPECT_EQ(decode_key(c.bytes + "x", false).consumed, c.bytes.size());
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyDecoderSequences,
    ::testing::Values(
        KeyCase{"letter", "a", 'a', -1}, KeyCase{"enter", "\r", 13, -1},
        KeyCase{"ctrl_c", "\x03", 3, -1}, KeyCase{"backspace", "\x7f", 8, -1},
        KeyCase{"e_grave_utf8", "\xc3\xa8", 0xE8, -1},
        KeyCase{"euro_utf8", "\xe2\x82\xac", 0x80, -1}, KeyCase{"up", "\x1b[A", 0, 72},
        KeyCase{"down_ss3", "\x1bOB", 0, 80}, KeyCase{"right", "\x1b[C", 0, 77},
        KeyCase{"left", "\x1bOD", 0, 75}, KeyCase{"home", "\x1b[H", 0, 71},
        KeyCase{"end", "\x1b[F", 0, 79}, KeyCase{"home_tilde", "\x1b[1~", 0, 71},
        KeyCase{"end_tilde", "\x1b[4~", 0, 79}, KeyCase{"insert", "\x1b[2~", 0, 82},
        KeyCase{"delete", "\x1b[3~", 0, 83}, KeyCase{"page_up", "\x1b[5~", 0, 73},
        KeyCase{"page_down", "\x1b[6~", 0, 81}, KeyCase{"f1_ss3", "\x1bOP", 0, 59},
        KeyCase{"f4_ss3", "\x1bOS", 0, 62}, KeyCase{"f1_vt", "\x1b[11~", 0, 59},
        KeyCase{"f5", "\x1b[15~", 0, 63}, KeyCase{"f6", "\x1b[17~", 0, 64},
        KeyCase{"f10", "\x1b[21~", 0, 68}, KeyCase{"f11", "\x1b[23~", 0, 133},
        KeyCase{"f12", "\x1b[24~", 0, 134}, KeyCase{"linux_f1", "\x1b[[A", 0, 59},
        KeyCase{"linux_f5", "\x1b[[E", 0, 63}, KeyCase{"ctrl_right", "\x1b[1;5C", 0, 77},
        KeyCase{"shift_f3", "\x1b[1;2R", 0, 61}, KeyCase{"ctrl_delete", "\x1b[3;5~", 0, 83},
        KeyCase{"alt_x", "\x1bx", 0, 45}, KeyCase{"alt_q", "\x1bQ", 0, 16},
        KeyCase{"alt_1",
                "\x1b"
                "1",
                0, 120},
        KeyCase{"alt_up", "\x1b\x1b[A", 0, 72}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KeyDecoder, LoneEscIsSettledOnlyWhenNothingMoreComes) {
  EXPECT_EQ(decode_key("\x1b", false).status, KeyStatus::need_more);
  DecodedKey key = decode_key("\x1b", true);
  EXPECT_EQ(key.status, KeyStatus::key);
  EXPECT_EQ(key.first, 27);
  EXPECT_EQ(key.second, -1);
}

TEST(KeyDecoder, UnknownSequencesAreSwallowedWhole) {
  for (std::string bytes :
       {"\x1b[200~", "\x1b[<0;12;5M", "\x1b[99~", "\x1bOx", "\x1b[?1;2c", "\x1b[[Z"}) {
    DecodedKey key = decode_key(bytes + "a", false);
    EXPECT_EQ(key.status, KeyStatus::unknown) << bytes.substr(1);
    EXPECT_EQ(key.consumed, bytes.size()) << bytes.substr(1);
  }
}

TEST(KeyDecoder, CutSequencesAreSettledAtTheTimeout) {
  EXPECT_EQ(decode_key("\x1b[1;", true).status, KeyStatus::unknown);
  EXPECT_EQ(decode_key("\x1b[1;", true).consumed, 4u);
  DecodedKey alt_o = decode_key("\x1bO", true);
  EXPECT_EQ(alt_o.status, KeyStatus::key);
  EXPECT_EQ(alt_o.second, 24);
}

TEST(KeyDecoder, AnEndlessSequenceIsCut) {
  std::string bytes = "\x1b[" + std::string(200, '1');
  DecodedKey key = decode_key(bytes, false);
  EXPECT_EQ(key.status, KeyStatus::unknown);
  EXPECT_LE(key.consumed, 64u);
  EXPECT_GT(key.consumed, 0u);
}

struct TypedCase {
  const char* name;
  std::string bytes;
  size_t consumed;  // the first character's bytes
  int first;
};

// A typed character comes with its own bytes, whatever Windows-1252 makes of it; bytes that
// are not valid UTF-8 are characters of their own.
TEST(KeyDecoder, TypedCharactersKeepTheirBytes) {
  const TypedCase cases[] = {
      {"ascii", "a", 1, 'a'},
      {"e_acute", "\xc3\xa9", 2, 0xE9},
      {"euro", "\xe2\x82\xac", 3, 0x80},
      {"cjk_outside_1252", "\xe4\xb8\xad", 3, '?'},
      {"four_bytes", "\xf0\x9f\x98\x80", 4, '?'},
      {"latin1_byte", "\xe9x", 1, 0xE9},
      {"lead_without_continuation", "\xc3(", 1, 0xC3},
      {"stray_continuation", "\xa9", 1, 0xA9},
      {"over_long_slash", "\xc0\xaf", 1, 0xC0},
      {"over_long_three", "\xe0\x80\xaf", 1, 0xE0},
      {"surrogate", "\xed\xa0\x80", 1, 0xED},
      {"past_10ffff", "\xf4\x90\x80\x80", 1, 0xF4},
      {"f5_lead", "\xf5\x80", 1, 0xF5},
  };
  for (const TypedCase& c : cases) {
    DecodedKey key = decode_key(c.bytes, false);
    ASSERT_EQ(key.status, KeyStatus::key) << c.name;
    EXPECT_EQ(key.consumed, c.consumed) << c.name;
    EXPECT_EQ(key.typed(), c.bytes.substr(0, c.consumed)) << c.name;
    EXPECT_EQ(key.first, c.first) << c.name;
    EXPECT_EQ(key.second, -1) << c.name;
  }
}

TEST(KeyDecoder, ACutCharacterWaitsThenStandsAlone) {
  EXPECT_EQ(decode_key("\xe2\x82", false).status, KeyStatus::need_more);
  DecodedKey key = decode_key("\xe2\x82", true);
  EXPECT_EQ(key.status, KeyStatus::key);
  EXPECT_EQ(key.typed(), "\xe2");
}

TEST(KeyDecoder, SpecialKeysCarryNoText) {
  EXPECT_EQ(decode_key("\x1b[A", false).typed(), "");
  EXPECT_EQ(decode_key("\x1b", true).typed(), "");
  EXPECT_EQ(decode_key("\x7f", false).typed(), "\x7f");
}

}  // namespace
}  // namespace platform
