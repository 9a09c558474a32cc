#include "platform/line_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

std::vector<EditStep> type(LineEditor& editor, const std::string& bytes) {
  std::vector<EditStep> steps;
  std::string_view rest = bytes;
  while (!rest.empty()) {
    DecodedKey key = decode_key(rest, true);
    steps.push_back(editor.feed(key));
    rest.remove_prefix(key.consumed);
  }
  return steps;
}

TEST(LineEditor, TypingBackspaceAndEnter) {
  LineEditor editor;
  auto steps = type(editor,
                    "abx\x7f"
                    "c\r");
  EXPECT_EQ(editor.line(), "abc");
  EXPECT_EQ(steps,
            (std::vector<EditStep>{EditStep::inserted, EditStep::inserted, EditStep::inserted,
                                   EditStep::erased, EditStep::inserted, EditStep::finished}));
}

TEST(LineEditor, BackspaceRemovesAWholeTypedCharacter) {
  LineEditor editor;
  type(editor, "a\xc3\xa8\x7f");
  EXPECT_EQ(editor.line(), "a");
  EXPECT_EQ(type(editor, "\x7f\x7f").back(), EditStep::ignored);
}

TEST(LineEditor, StoresTypedCharactersAsWindows1252) {
  LineEditor editor;
  type(editor, "perch\xc3\xa9 \xe2\x82\xac");
  EXPECT_EQ(editor.line(), "perch\xe9 \x80");
}

TEST(LineEditor, CtrlDEndsInputOnlyOnAnEmptyLine) {
  LineEditor editor;
  EXPECT_EQ(type(editor, "\x04").back(), EditStep::end_of_input);
  type(editor, "a");
  EXPECT_EQ(type(editor, "\x04").back(), EditStep::ignored);
  EXPECT_EQ(editor.line(), "a");
}

TEST(LineEditor, SpecialKeysAndControlBytesDoNotEnterTheLine) {
  LineEditor editor;
  type(editor, "a\x1b[A\x1b[3~\x01\tb");
  EXPECT_EQ(editor.line(), "ab");
}

TEST(LineEditor, RefusesCharactersWindows1252LacksAndLinesPastItsLimit) {
  LineEditor editor;
  EXPECT_EQ(type(editor, "\xe4\xb8\xad").back(), EditStep::refused);
  EXPECT_EQ(editor.line(), "");
  type(editor, std::string(LineEditor::kLimit, 'x'));
  EXPECT_EQ(type(editor, "y").back(), EditStep::refused);
  EXPECT_EQ(editor.line().size(), LineEditor::kLimit);
}

}  // namespace
}  // namespace platform
