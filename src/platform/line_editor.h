// The keystroke rules of a typed line: what a key does to the line and to its echo. Pure; the
// console applies the echo.
#pragma once

#include <cstddef>
#include <string>

#include "platform/key_decoder.h"

namespace platform {

enum class Echo { shown, hidden };

enum class EditStep {
  ignored,       // nothing changes
  inserted,      // line().back() was added and is to be echoed
  erased,        // the last character was removed and its cell is to be blanked
  refused,       // the key cannot go in; ring the bell
  finished,      // Enter: the line is complete
  end_of_input,  // Ctrl+D on an empty line
};

class LineEditor {
 public:
  // The longest line the editor holds; far above every field, so the reading rules still see
  // and refuse an answer that is too long.
  static constexpr size_t kLimit = 4096;

  EditStep feed(const DecodedKey& key);
  const std::string& line() const { return line_; }
  std::string& line() { return line_; }

 private:
  std::string line_;  // Windows-1252 bytes
};

}  // namespace platform
