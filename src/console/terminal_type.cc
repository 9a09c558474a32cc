#include "console/terminal_type.h"

#include <cctype>
#include <string_view>

#include "engine/escapes.h"

// Last: the terminfo header defines a macro for every capability's name.
#include <term.h>

namespace console {
namespace {

// The line erase of every ANSI terminal, and the two ways one clears the whole screen from the
// top left: the program's own, and the same erasing from the cursor on.
constexpr std::string_view kAnsiLineErase = "\x1b[K";
constexpr std::string_view kAnsiClears[] = {engine::kHomeAndClear, "\x1b[H\x1b[J"};

bool present(const char* capability) {
  return capability != nullptr && capability != reinterpret_cast<const char*>(-1);
}

// Setting a terminal mode (CSI ... h or l) along the way, as some entries do, changes nothing
// of what is cleared.
std::string without_mode_settings(const std::string& text) {
  std::string kept;
  for (size_t i = 0; i < text.size();) {
    size_t end = i;
    if (text.compare(i, 2, "\x1b[") == 0) {
      end = i + 2;
      while (end < text.size() && text[end] >= 0x20 && text[end] <= 0x3F) ++end;
    }
    if (end > i && end < text.size() && (text[end] == 'h' || text[end] == 'l')) {
      i = end + 1;
    } else {
      kept += text[i++];
    }
  }
  return kept;
}

// The cursor addressing for a place, counted from 0; empty when the entry's is malformed.
std::string move_to(const char* move, int row, int column) {
  const char* expanded = tiparm(move, row, column);
  return expanded == nullptr ? "" : without_padding(expanded);
}

bool moves_as_ansi(const char* move) {
  // Two places, so that a one-digit, a two-digit and an origin of 0 or 1 all show.
  return move_to(move, 4, 9) == engine::cursor_to(10, 5) &&
         move_to(move, 23, 79) == engine::cursor_to(80, 24);
}

bool clears_as_ansi(const char* clear) {
  std::string cleared = without_mode_settings(without_padding(clear));
  for (std::string_view form : kAnsiClears) {
    if (cleared == form) return true;
  }
  return false;
}

// The entry of the terminal that setupterm() has just read.
bool speaks_ansi() {
  const char* erase_line = tigetstr("el");
  const char* erase_below = tigetstr("ed");
  const char* clear = tigetstr("clear");
  return present(erase_line) && without_padding(erase_line) == kAnsiLineErase &&
         present(erase_below) && without_padding(erase_below) == engine::kEraseBelow &&
         present(clear) && clears_as_ansi(clear) && moves_as_ansi(tigetstr("cup"));
}

}  // namespace

std::string without_padding(const char* capability) {
  std::string text;
  for (const char* c = capability; *c != '\0';) {
    if (c[0] == '$' && c[1] == '<') {
      const char* end = c + 2;
      while (std::isdigit(static_cast<unsigned char>(*end)) || *end == '.' || *end == '*' ||
             *end == '/') {
        ++end;
      }
      if (*end == '>') {
        c = end + 1;
        continue;
      }
    }
    text += *c++;
  }
  return text;
}

TerminalType read_terminal_type(const char* name) {
  if (name == nullptr || *name == '\0') return {TerminalKind::unnamed, true};
  int error = 0;
  // No descriptor: the entry is only read, nothing reaches a terminal. 0 is success.
  if (setupterm(name, -1, &error) != 0) {
    // -1: no database to tell; 0: no entry of that name (or a generic one that says too little
    // even to be used); 1: a hard-copy terminal.
    if (error == -1) return {TerminalKind::drivable, true};
    return {error == 0 ? TerminalKind::unknown : TerminalKind::unable, true};
  }
  TerminalKind kind = TerminalKind::foreign;
  if (!present(tigetstr("cup"))) {
    kind = TerminalKind::unable;
  } else if (speaks_ansi()) {
    kind = TerminalKind::drivable;
  }
  bool erases_in_background = tigetflag("bce") > 0;
  // Frees the entry just read; it fails only when there is none.
  del_curterm(cur_term);
  return {kind, erases_in_background};
}

}  // namespace console
