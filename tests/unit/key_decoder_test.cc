#include "engine/key_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace engine {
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
    [](const auto& test) { return std::string(test.param.name); });

TEST(KeyDecoder, LoneEscIsSettledOnlyWhenNothingMoreComes) {
  EXPECT_EQ(decode_key("\x1b", false).status, KeyStatus::need_more);
  DecodedKey key = decode_key("\x1b", true);
  EXPECT_EQ(key.status, KeyStatus::key);
  EXPECT_EQ(key.first, 27);
  EXPECT_EQ(key.second, -1);
}

// A CSI of this many bytes, ESC [ and the final byte included.
std::string csi(size_t length) {
  return "\x1b[" + std::string(length - 3, ';') + "m";
}

TEST(KeyDecoder, UnknownSequencesAreSwallowedWhole) {
  const std::string cases[] = {
      "\x1b[200~",  "\x1b[<0;12;5M", "\x1b[99~", "\x1bOx",
      "\x1b[?1;2c", "\x1b[[Z",       "\x1b[ q",  "\x1b[1 q",
      csi(65),      csi(100),        csi(10000), "\x1b\x1b[" + csi(100).substr(2),
  };
  for (const std::string& bytes : cases) {
    DecodedKey key = decode_key(bytes + "a", false);
    EXPECT_EQ(key.status, KeyStatus::unknown) << bytes.size() << bytes.substr(1, 20);
    EXPECT_EQ(key.consumed, bytes.size()) << bytes.size() << bytes.substr(1, 20);
  }
}

// ESC [ M and three bytes of 0x20 or more is one mouse report; a byte below 0x20 is a key of
// its own, and ESC [ M with fewer bytes waits for them, or is settled with them at the timeout.
TEST(KeyDecoder, AnX10MouseReportIsSwallowedWhole) {
  struct Case {
    std::string bytes;
    bool complete;
    KeyStatus status;
    size_t consumed;
  } cases[] = {
      {"\x1b[M !!a", false, KeyStatus::unknown, 6},
      {"\x1b[M\xff\x80\x7f\x1b", false, KeyStatus::unknown, 6},
      {"\x1b[M", false, KeyStatus::need_more, 0},
      {"\x1b[M #", false, KeyStatus::need_more, 0},
      {"\x1b[M", true, KeyStatus::unknown, 3},
      {"\x1b[M #", true, KeyStatus::unknown, 5},
      {"\x1b[M\ra", false, KeyStatus::unknown, 3},
      {"\x1b[M !\x03", false, KeyStatus::unknown, 5},
      {"\x1b\x1b[M !!a", false, KeyStatus::unknown, 7},
  };
  for (const Case& c : cases) {
    DecodedKey key = decode_key(c.bytes, c.complete);
    EXPECT_EQ(key.status, c.status) << c.bytes.substr(1) << c.complete;
    EXPECT_EQ(key.consumed, c.consumed) << c.bytes.substr(1) << c.complete;
  }
}

TEST(KeyDecoder, CutSequencesAreSettledAtTheTimeout) {
  EXPECT_EQ(decode_key("\x1b[1;", true).status, KeyStatus::unknown);
  EXPECT_EQ(decode_key("\x1b[1;", true).consumed, 4u);
  DecodedKey alt_o = decode_key("\x1bO", true);
  EXPECT_EQ(alt_o.status, KeyStatus::key);
  EXPECT_EQ(alt_o.second, 24);
}

// Only a short start of a CSI waits for its end; the bytes held of a longer one are dropped
// at once, so they never pile up.
TEST(KeyDecoder, AnEndlessSequenceIsDroppedAsItComes) {
  std::string bytes = "\x1b[" + std::string(200, '1');
  EXPECT_EQ(decode_key(bytes.substr(0, 63), false).status, KeyStatus::need_more);
  for (size_t held : {64u, 65u, 202u}) {
    DecodedKey key = decode_key(bytes.substr(0, held), false);
    EXPECT_EQ(key.status, KeyStatus::unknown) << held;
    EXPECT_EQ(key.consumed, held) << held;
  }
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

struct StringCase {
  const char* name;
  std::string bytes;  // a control string, whole
};

class ControlStrings : public ::testing::TestWithParam<StringCase> {};

TEST_P(ControlStrings, AreSwallowedWholeUpToTheirEnd) {
  const std::string& bytes = GetParam().bytes;
  for (bool complete : {false, true}) {
    DecodedKey key = decode_key(bytes + "a", complete);
    EXPECT_EQ(key.status, KeyStatus::unknown) << complete;
    EXPECT_EQ(key.consumed, bytes.size()) << complete;
  }
  // Cut anywhere past its first two bytes, it waits for the rest.
  for (size_t n = 3; n < bytes.size(); ++n) {
    EXPECT_EQ(decode_key(bytes.substr(0, n), false).status, KeyStatus::need_more) << n;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Strings, ControlStrings,
    ::testing::Values(
        StringCase{"osc_title_bel", "\x1b]0;titolo\x07"},
        StringCase{"osc_title_st", "\x1b]2;titolo\x1b\\"},
        StringCase{"osc_utf8_title", "\x1b]0;caff\xc3\xa8\x07"},
        StringCase{"osc_colour_reply", "\x1b]11;rgb:0000/0000/0000\x1b\\"},
        StringCase{"dcs_reply", "\x1bP1$r0m\x1b\\"}, StringCase{"dcs_bel", "\x1bPq#0;2;0;0;0\x07"},
        StringCase{"osc_empty", "\x1b]\x07"}, StringCase{"osc_cancelled", "\x1b]0;ti\x18"},
        StringCase{"dcs_substituted", "\x1bP1$r\x1a"},
        StringCase{"apc_graphics_reply", "\x1b_Gi=1;OK\x1b\\"},
        StringCase{"apc_bel", "\x1b_Gi=1;OK\x07"}, StringCase{"pm_st", "\x1b^privato\x1b\\"},
        StringCase{"pm_bel", "\x1b^privato\x07"}, StringCase{"sos_st", "\x1bXtesto\x1b\\"},
        StringCase{"sos_cancelled", "\x1bXte\x18"},
        StringCase{"apc_up_to_the_cap",
                   "\x1b_G" + std::string(kLongestControlString - 4, 'x') + "\x07"},
        StringCase{"osc_up_to_the_cap",
                   "\x1b]0;" + std::string(kLongestControlString - 5, 'x') + "\x07"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(KeyDecoder, AStringIntroducerAloneIsAnAltKey) {
  struct Case {
    std::string bytes;
    int second;
  } cases[] = {{"\x1b]", ']'}, {"\x1bP", 25},  {"\x1bp", 25},
               {"\x1bX", 45},  {"\x1b^", '^'}, {"\x1b_", '_'}};
  for (const Case& c : cases) {
    EXPECT_EQ(decode_key(c.bytes, false).status,
              c.bytes == "\x1bp" ? KeyStatus::key : KeyStatus::need_more)
        << c.bytes.substr(1);
    DecodedKey key = decode_key(c.bytes, true);
    EXPECT_EQ(key.status, KeyStatus::key) << c.bytes.substr(1);
    EXPECT_EQ(key.consumed, 2u) << c.bytes.substr(1);
    EXPECT_EQ(key.first, 0) << c.bytes.substr(1);
    EXPECT_EQ(key.second, c.second) << c.bytes.substr(1);
  }
}

TEST(KeyDecoder, AnEscapeInsideAStringEndsItAndBeginsTheNextKey) {
  DecodedKey key = decode_key("\x1b]0;ti\x1b[A", false);
  EXPECT_EQ(key.status, KeyStatus::unknown);
  EXPECT_EQ(key.consumed, 6u);
  EXPECT_EQ(decode_key("\x1b]0;ti\x1b", false).status, KeyStatus::need_more);
  // Nothing follows the Esc: the string is over and the Esc is a key of its own.
  EXPECT_EQ(decode_key("\x1b]0;ti\x1b", true).consumed, 6u);
}

// What the console makes of bytes arriving in these reads, settled when they stop, and after
// each read too if a pause follows it: the keys' first results, and the most bytes held.
struct Typed {
  std::string keys;
  size_t most_held = 0;
};

void take_keys(KeyStream& stream, std::string& held, bool complete, Typed& typed) {
  for (;;) {
    DecodedKey key = stream.decode(held, complete);
    if (key.status == KeyStatus::need_more) return;
    ASSERT_GT(key.consumed, 0u);
    ASSERT_LE(key.consumed, held.size());
    if (key.status == KeyStatus::key) typed.keys += static_cast<char>(key.first);
    held.erase(0, key.consumed);
  }
}

Typed type_in(const std::vector<std::string>& reads, bool pauses) {
  KeyStream stream;
  Typed typed;
  std::string held;
  for (const std::string& bytes : reads) {
    held += bytes;
    typed.most_held = std::max(typed.most_held, held.size());
    take_keys(stream, held, false, typed);
    if (pauses) take_keys(stream, held, true, typed);
  }
  take_keys(stream, held, true, typed);
  return typed;
}

TEST(KeyStream, DropsTheRestOfAStringThatRunsOnPastTheBytesAtHand) {
  const std::string body(3 * kLongestControlString, 'x');
  const std::string a_nul_b("a\0b", 3);
  struct Case {
    const char* name;
    std::vector<std::string> reads;
    std::string together;               // the keys when the reads follow one another at once
    std::optional<std::string> paused;  // and with a pause after each read
  } cases[] = {
      {"title_cut_in_two", {"a\033]0;tit", "olo\ab"}, "ab", "ab"},
      {"st_cut_between_its_bytes", {"a\033P1$r0m\033", "\\b"}, "ab", std::nullopt},
      {"over_the_cap_in_one_read", {"a\033]0;" + body + "\ab"}, "ab", "ab"},
      {"over_the_cap_in_pieces",
       {"a\033]0;" + body.substr(0, 5000), body.substr(5000, 4000), body.substr(9000) + "\a", "b"},
       "ab",
       "ab"},
      {"over_the_cap_ended_by_st", {"a\033P" + body + "\033", "\\b"}, "ab", std::nullopt},
      {"over_the_cap_ended_by_the_next_key", {"a\033]0;" + body, "\033[Ab"}, a_nul_b, a_nul_b},
      {"cancelled", {"a\033]0;" + body, "\x18z"}, "az", "az"},
      // Typed after a pause, a key follows the Alt key; at once, it is the start of a string.
      {"alt_key_then_typing", {"a\033]", "b"}, "a", a_nul_b},
      // An Esc pressed after a cut string ends it and is a key; at once, it makes Alt+B.
      {"esc_ends_a_cut_string", {"\033]0;ti", "tle", "\033", "b"}, std::string(1, '\0'), "\033b"},
      {"apc_before_typing", {"\033_Gi=1;OK\033\\nm"}, "nm", "nm"},
      {"apc_over_the_cap_in_pieces",
       {"a\033_G" + body.substr(0, 5000), body.substr(5000) + "\033", "\\b"},
       "ab",
       std::nullopt},
      {"pm_cut_in_two", {"a\033^pri", "vato\ab"}, "ab", "ab"},
      {"sos_cut_in_two", {"a\033Xtes", "to\033\\b"}, "ab", "ab"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(type_in(c.reads, false).keys, c.together) << c.name;
    if (c.paused) {
      EXPECT_EQ(type_in(c.reads, true).keys, *c.paused) << c.name << " with pauses";
    }
  }
}

// The bytes in reads of at most `size`.
std::vector<std::string> in_reads(const std::string& bytes, size_t size) {
  std::vector<std::string> reads;
  for (size_t at = 0; at < bytes.size(); at += size) reads.push_back(bytes.substr(at, size));
  return reads;
}

TEST(KeyStream, DropsACsiOfAnyLengthWhole) {
  const std::string long_csi = csi(10000);
  const std::string digits(200, '1');
  const std::string nul_b("\0b", 2);
  struct Case {
    const char* name;
    std::vector<std::string> reads;
    std::string together;
    std::optional<std::string> paused;
  } cases[] = {
      {"a_hundred_bytes", {"a" + csi(100) + "b"}, "ab", "ab"},
      {"ten_thousand_bytes_in_one_read", {"a" + long_csi + "b"}, "ab", "ab"},
      {"ten_thousand_bytes_in_reads", in_reads("a" + long_csi + "b", 4096), "ab", "ab"},
      // With a pause after each byte, the Esc would be a key of its own.
      {"ten_thousand_bytes_a_byte_a_read", in_reads("a" + long_csi + "b", 1), "ab", std::nullopt},
      {"cut_just_before_its_final_byte", {"a" + long_csi.substr(0, 9999), "mb"}, "ab", "ab"},
      {"with_intermediate_bytes", {"a\033[" + digits + " !\"" + digits + "qb"}, "ab", "ab"},
      {"alt_with_a_long_one", {"a\033\033[" + digits + "Ab"}, "ab", "ab"},
      // A byte that cannot be part of it ends it and is a key of its own.
      {"ended_by_a_control",
       {"a\033[" + digits,
        "\x01"
        "b"},
       "a\x01"
       "b",
       "a\x01"
       "b"},
      {"ended_by_the_next_key", {"a\033[" + digits, "\033[Ab"}, "a" + nul_b, "a" + nul_b},
      // Cut by a pause once its parameters have begun, the rest is still dropped; a lone
      // ESC [ is settled at the timeout as before, and what follows is typed.
      {"cut_by_a_pause", {"a\033[1;", "5Cb"}, "a" + nul_b, "ab"},
      {"lone_esc_bracket", {"a\033[", "Ab"}, "a" + nul_b, "aAb"},
      {"lone_alt_esc_bracket", {"a\033\033[", "Ab"}, "a" + nul_b, "aAb"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(type_in(c.reads, false).keys, c.together) << c.name;
    if (c.paused) {
      EXPECT_EQ(type_in(c.reads, true).keys, *c.paused) << c.name << " with pauses";
    }
  }
}

// A string still arriving is scanned only where it grew: fed a byte a read, it ends where it
// ends when it comes whole.
TEST(KeyStream, AStringFedAByteAReadEndsWhereItEnds) {
  const std::string body(kLongestControlString - 10, 'x');
  const std::string cases[] = {
      "a\033]0;titolo\ab",
      "a\033P1$r0m\033\\b",
      "a\033_G" + body + "\033\\b",
      "a\033]0;" + body + "\x18" + "b",
      "a\033]0;" + body + body + "\ab",
  };
  for (const std::string& bytes : cases) {
    EXPECT_EQ(type_in(in_reads(bytes, 1), false).keys, "ab") << bytes.substr(1, 8);
    EXPECT_EQ(type_in(in_reads(bytes, 7), false).keys, "ab") << bytes.substr(1, 8);
  }
}

// Once the keyboard gives up the rest of a CSI, or drops what was held, the next bytes are keys.
TEST(KeyStream, StartsAfreshOnceTheRestOfACsiOrTheBytesHeldAreGivenUp) {
  KeyStream stream;
  EXPECT_EQ(stream.decode("\x1b[1;", true).consumed, 4u);
  EXPECT_TRUE(stream.awaits_csi_rest());
  EXPECT_EQ(stream.decode("5", false).status, KeyStatus::unknown);
  stream.csi_rest_not_coming();
  EXPECT_FALSE(stream.awaits_csi_rest());
  EXPECT_EQ(stream.decode("5C", false).first, '5');

  EXPECT_EQ(stream.decode("\x1b]0;tit", false).status, KeyStatus::need_more);
  stream.reset();
  EXPECT_EQ(stream.decode("ab", false).first, 'a');
  // A string dropped past its cap goes on being dropped until reset.
  EXPECT_EQ(stream.decode("\x1b]0;" + std::string(kLongestControlString, 'x'), false).status,
            KeyStatus::unknown);
  EXPECT_EQ(stream.decode("ab", false).status, KeyStatus::unknown);
  stream.reset();
  EXPECT_EQ(stream.decode("ab", false).first, 'a');
}

TEST(KeyStream, HoldsNoMoreThanTheCapWhileAStringOrACsiRunsOn) {
  struct Case {
    const char* opening;
    const char* ending;
  } cases[] = {{"\x1b]0;", "\x07"}, {"\x1b_G", "\x1b\\"}, {"\x1b[1", "m"}};
  for (const Case& c : cases) {
    std::vector<std::string> reads(100, std::string(4096, '1'));
    reads.front() = c.opening;
    reads.push_back(std::string(c.ending) + "z");
    for (bool pauses : {false, true}) {
      Typed typed = type_in(reads, pauses);
      EXPECT_EQ(typed.keys, "z") << c.opening + 1 << pauses;
      EXPECT_LE(typed.most_held, kLongestControlString + 4096) << c.opening + 1 << pauses;
    }
  }
}

}  // namespace
}  // namespace engine
