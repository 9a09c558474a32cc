/*
 * Checks the text-mode byte rules in both directions. Writing turns each line feed into a carriage
 * return and line feed, and reading removes carriage returns and stops at 0x1A. The two are not
 * exact inverses: a lone carriage return is written unchanged but would be dropped on reading.
 */
#include "engine/text_mode.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

TEST(TextMode, WritingStoresEveryLineFeedAsCrLf) {
  // Rows holding a zero byte give their length, since a std::string built from a bare literal
  // would end at that byte.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},       {"abc", "abc"},
      {"\n", "\r\n"}, {"a\nb\n\n", "a\r\nb\r\n\r\n"},
      {"\r", "\r"},   {std::string("\0\n\x1a", 3), std::string("\0\r\n\x1a", 4)},
  };
  for (const auto& [in, out] : cases) {
    // The mark already in the string shows that the call appends and leaves earlier content alone.
    std::string stored = ">";
    append_with_crlf(stored, in);
    EXPECT_EQ(stored, ">" + out);
  }
}

// Every carriage return goes, wherever it stands and however many come together; the first 0x1A
// cuts the chunk, and carriage returns before it still go.
TEST(TextMode, ReadingDropsCarriageReturnsAndStopsAtControlZ) {
  struct Case {
    std::string chunk;
    std::string kept;
    bool ended;
  };
  const Case cases[] = {
      {"a\r\nb\rc", "a\nbc", false},
      {"x\r\x1ay\rz", "x", true},
      {"", "", false},
      {"plain", "plain", false},
      {"\r", "", false},
      {"\r\r\r", "", false},
      {"\rabc", "abc", false},
      {"abc\r", "abc", false},
      {"a\r\rb\r\r\rc", "abc", false},
      {"\x1a", "", true},
      {"\r\x1a\r", "", true},
      {"ab\x1a\x1a", "ab", true},
      {std::string("\0\r\0", 3), std::string("\0\0", 2), false},
      {std::string(70000, 'a') + "\r" + std::string(70000, 'b') + "\r\n",
       std::string(70000, 'a') + std::string(70000, 'b') + "\n", false},
  };
  for (const Case& c : cases) {
    // The rules edit the chunk in place, so each row works on a copy.
    std::string chunk = c.chunk;
    EXPECT_EQ(apply_text_read_rules(chunk), c.ended) << c.chunk.substr(0, 20);
    EXPECT_EQ(chunk, c.kept) << c.chunk.substr(0, 20);
  }
}

}  // namespace
}  // namespace engine
