/*
 * Decides what one key does to the line; Enter, Backspace and Ctrl+D are tested before the general
 * dismissal of control codes, which would otherwise swallow them.
 */
#include "platform/line_editor.h"

namespace platform {
namespace {

constexpr int kBackspace = 8;
constexpr int kCtrlD = 4;

}  // namespace

EditStep LineEditor::feed(const DecodedKey& key) {
  // A special key carries a second code and has no character to insert.
  if (key.status != KeyStatus::key || key.second >= 0) return EditStep::ignored;
  int c = key.first;
  if (c == '\r' || c == '\n') return EditStep::finished;
  if (c == kBackspace) {
    if (line_.empty()) return EditStep::ignored;
    line_.pop_back();
    return EditStep::erased;
  }
  if (c == kCtrlD) return line_.empty() ? EditStep::end_of_input : EditStep::ignored;
  if (key.substituted) return EditStep::refused;
  if (c < 0x20 || c == 0x7F) return EditStep::ignored;
  if (line_.size() >= kLimit) return EditStep::refused;
  line_ += static_cast<char>(c);
  return EditStep::inserted;
}

}  // namespace platform
