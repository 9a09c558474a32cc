// Any decoded bytes shown on the screen, in writes cut anywhere, with colours or without, on a
// terminal that blanks in the current background or not: what would reach the terminal, and
// what drawing the picture again sends, is valid UTF-8 with no control byte, escape sequence or
// invisible format character but the writer's own cursor moves, colours, clearing and line
// ends, and the cursor stays on the screen.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/screen_writer.h"
#include "engine/utf8.h"

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_colour(std::string_view params) {
  return params.size() == 2 && (params[0] == '3' || params[0] == '9') && params[1] >= '0' &&
         params[1] <= '7';
}

// The writer's own sequences: ESC [ row ; column H, ESC [ colour m, ESC [ colour ; 40 m (on
// black), ESC [ 39 ; 49 m and ESC [ 0 m (the terminal's own colours), ESC [ H, ESC [ 2 J.
size_t own_sequence(std::string_view out) {
  if (out.size() < 3 || out[1] != '[') return 0;
  size_t i = 2;
  while (i < out.size() && (is_digit(out[i]) || out[i] == ';')) ++i;
  if (i >= out.size()) return 0;
  std::string_view params = out.substr(2, i - 2);
  char final = out[i];
  if (final == 'H' || (final == 'J' && params == "2")) return i + 1;
  if (final != 'm') return 0;
  bool on_black = params.size() == 5 && params.substr(2) == ";40" && is_colour(params.substr(0, 2));
  bool own = is_colour(params) || on_black || params == "39;49" || params == "0";
  return own ? i + 1 : 0;
}

// A line end; at the bottom, where the terminal blanks in its own background, the new row
// blanked on black and the cursor back at its start.
size_t line_end(std::string_view out) {
  static const std::string blanked = "\r\n" + std::string(engine::kScreenColumns, ' ') + "\r";
  // Not a row of spaces ended by a line end of its own.
  bool blanking = out.substr(0, blanked.size()) == blanked &&
                  (out.size() == blanked.size() || out[blanked.size()] != '\n');
  if (blanking) return blanked.size();
  return out.size() > 1 && out[1] == '\n' ? 2 : 0;
}

struct Range {
  char32_t first;
  char32_t last;
};

// The characters the screen shows as U+FFFD, searched here one range after another.
constexpr Range kInvisible[] = {
#include "engine/invisible_ranges.inc"
};

bool invisible(char32_t cp) {
  if (cp >= 0x80 && cp <= 0x9F) return true;
  for (const Range& range : kInvisible) {
    if (cp >= range.first && cp <= range.last) return true;
  }
  return false;
}

void check(std::string_view out) {
  while (!out.empty()) {
    uint8_t c = static_cast<uint8_t>(out[0]);
    size_t n = 1;
    if (c == 0x1B) {
      n = own_sequence(out);
    } else if (c == '\r') {
      n = line_end(out);
    } else if (c < 0x20 || c == 0x7F) {
      n = 0;
    } else if (c >= 0x80) {
      int length = engine::utf8_sequence_length(out);
      n = length > 1 && !invisible(engine::utf8_code_point(out.substr(0, length))) ? length : 0;
    }
    if (n == 0) std::abort();
    out.remove_prefix(n);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  int options = data[1] / 9 % 4;
  engine::ScreenWriter writer(engine::ScreenColours{(options & 1) == 0, (options & 2) == 0});
  writer.set_height(data[0] % 25 + 1);
  if (data[0] & 0x80) writer.clear_screen();
  size_t piece = data[1] % 9 + 1;
  std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
  for (size_t at = 0; at < text.size(); at += piece) {
    writer.put(text.substr(at, piece),
               piece % 2 ? engine::Pen::standard_output : engine::Pen::console);
    if (writer.column() < 1 || writer.column() > engine::kScreenColumns) std::abort();
    if (writer.row() < 1 || writer.row() > writer.height()) std::abort();
  }
  writer.settle();
  check(writer.take_output());
  writer.redraw();
  check(writer.take_output());
  return 0;
}
