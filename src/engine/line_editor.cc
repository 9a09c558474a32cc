/*
 * Applies each key to a line in memory and returns a step telling the caller what to echo. An
 * accepted character is recorded with its byte length and the cells its echo took, so an erase can
 * undo both from the newest record. The cursor column is tracked alongside, since a tab's width
 * depends on where it starts.
 */
#include "engine/line_editor.h"

#include "engine/screen_geometry.h"
#include "engine/utf8.h"

namespace engine {
namespace {

constexpr int kBackspace = 8;
constexpr int kCtrlD = 4;
constexpr int kCtrlL = 12;

// Control keys other than Tab have no place in a stored line.
bool storable(std::string_view typed) {
  if (typed.empty()) return false;
  uint8_t c = static_cast<uint8_t>(typed[0]);
  return c == '\t' || (c >= 0x20 && c != 0x7F);
}

// Wraps within the row both ways: from column 80, one cell forward gives 1; from column 1, one
// back makes the offset -1, mended to 79, so 80.
int moved(int column, int columns) {
  int offset = (column - 1 + columns) % kScreenColumns;
  return (offset < 0 ? offset + kScreenColumns : offset) + 1;
}

}  // namespace

EditStep LineEditor::feed(const DecodedKey& key) {
  if (key.status != KeyStatus::key) return EditStep::ignored;
  if (key.second >= 0) return EditStep::refused;
  int c = key.first;
  if (c == '\r' || c == '\n') return EditStep::finished;
  if (c == kBackspace) return erase();
  if (c == kCtrlD && line_.empty()) return EditStep::end_of_input;
  if (c == kCtrlL) return EditStep::redraw;
  return insert(key.typed());
}

EditStep LineEditor::insert(std::string_view typed) {
  if (!storable(typed) || line_.size() + typed.size() > kLimit) return EditStep::refused;
  Glyph glyph = next_glyph(typed, true);
  // Measured before column_ moves, as the advance depends on the starting column.
  int columns = columns_advanced(column_, glyph);
  line_ += typed;
  characters_.push_back({static_cast<uint8_t>(typed.size()), static_cast<uint8_t>(columns)});
  column_ = moved(column_, columns);
  return EditStep::inserted;
}

EditStep LineEditor::erase() {
  if (characters_.empty()) return EditStep::ignored;
  Typed last = characters_.back();
  characters_.pop_back();
  line_.resize(line_.size() - last.size);
  erased_columns_ = last.columns;
  column_ = moved(column_, -erased_columns_);
  return EditStep::erased;
}

std::string_view LineEditor::last_character() const {
  if (characters_.empty()) return {};
  return std::string_view(line_).substr(line_.size() - characters_.back().size);
}

}  // namespace engine
