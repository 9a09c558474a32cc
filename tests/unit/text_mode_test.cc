/*
 * Checks the text-mode conversions in both directions, on strings in memory.
 */
#include "engine/text_mode.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

TEST(TextMode, WritingStoresEveryLineFeedAsCrLf) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},       {"abc", "abc"},
      {"\n", "\r\n"}, {"a\nb\n\n", "a\r\nb\r\n\r\n"},
      {"\r", "\r"},   {std::string("\0\n\x1a", 3), std::string("\0\r\n\x1a", 4)},
  };
  for (const auto& [in, out] : cases) {
    // The leading mark shows that the conversion appends and keeps what the string already held.
    std::string stored = ">";
    append_with_crlf(stored, in);
    EXPECT_EQ(stored, ">" + out);
  }
}

TEST(TextMode, ReadingDropsCarriageReturnsAndStopsAtControlZ) {
  std::string chunk = "a\r\nb\rc";
  EXPECT_FALSE(apply_text_read_rules(chunk));
  EXPECT_EQ(chunk, "a\nbc");
  // The true result reports the Ctrl+Z, which is dropped along with everything after it.
  chunk = "x\r\x1ay\rz";
  EXPECT_TRUE(apply_text_read_rules(chunk));
  EXPECT_EQ(chunk, "x");
}

}  // namespace
}  // namespace engine
