/*
 * Checks the title rows' byte lengths, their frame characters and the text of three rows.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "shell/title_screen.h"

namespace {

TEST(TitleScreen, EveryRowIsFiftyTwoWideInsideItsFrame) {
  for (int row = 1; row <= shell::kTitleRowCount; ++row) {
    const char* text = shell::kTitleRows[row - 1];
    // A wrong length ends the test here, so text[51] below is read only from a 52-byte row.
    ASSERT_EQ(std::strlen(text), 52u) << "row " << row;
    if (row == 1) continue;
    EXPECT_EQ(text[0], '!') << "row " << row;
    EXPECT_EQ(text[51], '!') << "row " << row;
  }
  EXPECT_STREQ(shell::kTitleRows[11], "!               Dorlanthe Present                  !");
  EXPECT_STREQ(shell::kTitleRows[13], "!             The Marrowtindale 3.0                !");
  EXPECT_EQ(std::strncmp(shell::kTitleRows[15], "!  Thanks to: ", 14), 0);
}

}  // namespace
