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

TEST(KeyDecoder, Utf8OutsideWindows1252IsFlagged) {
  DecodedKey key = decode_key("\xe4\xb8\xad", false);  // a CJK ideograph
  EXPECT_EQ(key.status, KeyStatus::key);
  EXPECT_EQ(key.consumed, 3u);
  EXPECT_TRUE(key.substituted);
  DecodedKey broken = decode_key("\xc3(", false);  // a lead byte without its continuation
  EXPECT_EQ(broken.consumed, 1u);
  EXPECT_EQ(broken.first, 0xC3);
}

}  // namespace
}  // namespace platform
