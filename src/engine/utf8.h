// UTF-8 as typed and read on a Linux terminal: how long a sequence is, how many characters a
// text holds, how wide a character shows, and what the screen shows for any bytes. Pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace engine {

// The bytes end inside what could still become a valid sequence.
constexpr int kCutSequence = -1;

// The length of the valid UTF-8 sequence the bytes start with (1 for ASCII), 0 when they do
// not start with one (over-long forms, surrogates and code points past U+10FFFF are not
// valid), or kCutSequence.
int utf8_sequence_length(std::string_view bytes);

// The code point of a sequence utf8_sequence_length() found valid.
char32_t utf8_code_point(std::string_view sequence);

// A valid sequence is one character; any other byte is one character too.
size_t count_characters(std::string_view bytes);

// The columns a code point takes on a UTF-8 terminal (0 for combining marks, 2 for wide
// characters), or -1 for one that is not printable: what the C library says under C.UTF-8,
// from a table made from it, whatever the environment says.
int display_width(char32_t code_point);

enum class GlyphKind {
  shown,      // code_point takes `width` columns (0: a mark over the character before)
  line_feed,  // a new line
  tab,        // to the next tab stop
  hidden,     // a carriage return just before a line feed
  cut,        // the bytes end too early to tell; wait for more
};

struct Glyph {
  GlyphKind kind = GlyphKind::cut;
  int consumed = 0;
  int width = 0;
  char32_t code_point = 0;
};

// What the screen shows for the bytes at the start of a text: valid UTF-8 as its character,
// other bytes as Windows-1252, control bytes as visible symbols, and characters that could
// drive, hide or reorder text as the replacement mark. `complete` says that no more bytes
// follow, so a cut sequence or a final carriage return is settled.
Glyph next_glyph(std::string_view bytes, bool complete);

}  // namespace engine
