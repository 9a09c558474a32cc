// The keystroke rules of a typed line: what a key does to the line and to its echo. Pure; the
// console applies the echo.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/echo.h"
#include "engine/key_decoder.h"

namespace engine {

enum class EditStep {
  ignored,       // nothing changes
  inserted,      // last_character() was added and is to be echoed
  erased,        // the last character was removed; erased_columns() cells are to be blanked
  refused,       // the key cannot go in; ring the bell
  finished,      // Enter: the line is complete
  end_of_input,  // Ctrl+D on an empty line
  redraw,        // Ctrl+L: draw the screen again; the line is unchanged
};

class LineEditor {
 public:
  // The longest line the editor holds, in bytes; far above every field, so the reading rules
  // still see and refuse an answer that is too long.
  static constexpr size_t kLimit = 4096;

  // The echo starts at this screen column, which decides where tab stops and wraps fall.
  explicit LineEditor(int start_column = 1) : column_(start_column) {}

  EditStep feed(const DecodedKey& key);
  const std::string& line() const { return line_; }
  std::string& line() { return line_; }
  // The bytes of the character inserted last.
  std::string_view last_character() const;
  // The cells the character erased last took, counted along the rows (a wide character two, a
  // tab up to its stop, a cell left empty at a wrap included).
  int erased_columns() const { return erased_columns_; }

 private:
  struct Typed {
    uint8_t size;     // bytes in the line
    uint8_t columns;  // cells the echo moved forward
  };

  EditStep insert(std::string_view typed);
  EditStep erase();

  std::string line_;  // the bytes as typed
  std::vector<Typed> characters_;
  int column_;
  int erased_columns_ = 0;
};

}  // namespace engine
