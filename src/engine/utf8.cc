#include "engine/utf8.h"

#include <algorithm>
#include <iterator>

#include "engine/cp1252.h"

namespace engine {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kControlPictures = 0x2400;
constexpr char32_t kDeletePicture = 0x2421;

// How long a sequence with this first byte is, and the range its second byte must lie in:
// the narrow ranges exclude over-long forms, surrogates and code points past U+10FFFF.
struct LeadRule {
  int length;
  uint8_t low;
  uint8_t high;
};

LeadRule lead_rule(uint8_t b) {
  if (b < 0x80) return {1, 0, 0};
  if (b < 0xC2) return {0, 0, 0};
  if (b < 0xE0) return {2, 0x80, 0xBF};
  if (b == 0xE0) return {3, 0xA0, 0xBF};
  if (b == 0xED) return {3, 0x80, 0x9F};
  if (b < 0xF0) return {3, 0x80, 0xBF};
  if (b == 0xF0) return {4, 0x90, 0xBF};
  if (b < 0xF4) return {4, 0x80, 0xBF};
  if (b == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

struct CodePointRange {
  char32_t first;
  char32_t last;
};

// Characters that show nothing or reorder the text around them, from the Unicode data.
constexpr CodePointRange kInvisible[] = {
#include "engine/invisible_ranges.inc"
};

struct WidthRange {
  char32_t first;
  char32_t last;
  int width;
};

// The columns of every code point whose width is not 1, as the C library gives them under
// C.UTF-8: fixed here, so that the screen does not depend on the locales a machine has.
constexpr WidthRange kWidths[] = {
#include "engine/display_widths.inc"
};

// The searches below need ranges in order and apart; `gap` 1 also keeps them from touching,
// as ranges of one kind that touch would be one.
template <typename Range, size_t count>
constexpr bool in_order(const Range (&ranges)[count], char32_t gap) {
  for (size_t i = 0; i < count; ++i) {
    if (ranges[i].first > ranges[i].last) return false;
    if (i > 0 && ranges[i - 1].last + gap >= ranges[i].first) return false;
  }
  return true;
}
static_assert(in_order(kInvisible, 1));
static_assert(in_order(kWidths, 0));

// The range holding the code point, or nullptr.
template <typename Range, size_t count>
const Range* range_of(const Range (&ranges)[count], char32_t cp) {
  const Range* after =
      std::upper_bound(std::begin(ranges), std::end(ranges), cp,
                       [](char32_t c, const Range& range) { return c < range.first; });
  return after != std::begin(ranges) && cp <= (after - 1)->last ? after - 1 : nullptr;
}

bool invisible(char32_t cp) {
  return range_of(kInvisible, cp) != nullptr;
}

// C1 controls and invisible characters: each could hide text or make the terminal reorder or
// act on it.
bool hides_or_reorders(char32_t cp) {
  return (cp >= 0x80 && cp <= 0x9F) || invisible(cp);
}

Glyph shown(int consumed, char32_t code_point, int width) {
  return {GlyphKind::shown, consumed, width, code_point};
}

Glyph multi_byte(std::string_view bytes, int length) {
  char32_t cp = utf8_code_point(bytes.substr(0, static_cast<size_t>(length)));
  int width = hides_or_reorders(cp) ? -1 : display_width(cp);
  return width < 0 ? shown(length, kReplacement, 1) : shown(length, cp, width);
}

Glyph carriage_return(std::string_view bytes, bool complete) {
  if (bytes.size() > 1) {
    if (bytes[1] == '\n') return {GlyphKind::hidden, 1, 0, '\r'};
  } else if (!complete) {
    return {};
  }
  return shown(1, kControlPictures + '\r', 1);
}

}  // namespace

int utf8_sequence_length(std::string_view bytes) {
  if (bytes.empty()) return kCutSequence;
  LeadRule rule = lead_rule(static_cast<uint8_t>(bytes[0]));
  for (int i = 1; i < rule.length; ++i) {
    if (static_cast<size_t>(i) >= bytes.size()) return kCutSequence;
    uint8_t c = static_cast<uint8_t>(bytes[static_cast<size_t>(i)]);
    uint8_t low = i == 1 ? rule.low : 0x80;
    uint8_t high = i == 1 ? rule.high : 0xBF;
    if (c < low || c > high) return 0;
  }
  return rule.length;
}

char32_t utf8_code_point(std::string_view sequence) {
  uint8_t lead = static_cast<uint8_t>(sequence[0]);
  if (sequence.size() == 1) return lead;
  char32_t cp = lead & (0x7F >> sequence.size());
  for (size_t i = 1; i < sequence.size(); ++i) {
    cp = (cp << 6) | (static_cast<uint8_t>(sequence[i]) & 0x3F);
  }
  return cp;
}

size_t count_characters(std::string_view bytes) {
  size_t count = 0;
  while (!bytes.empty()) {
    int length = utf8_sequence_length(bytes);
    bytes.remove_prefix(length > 0 ? static_cast<size_t>(length) : 1);
    ++count;
  }
  return count;
}

int display_width(char32_t code_point) {
  if (code_point >= 0x20 && code_point < 0x7F) return 1;
  if (code_point > 0x10FFFF) return -1;
  const WidthRange* range = range_of(kWidths, code_point);
  return range != nullptr ? range->width : 1;
}

Glyph next_glyph(std::string_view bytes, bool complete) {
  uint8_t c = static_cast<uint8_t>(bytes[0]);
  if (c >= 0x20 && c < 0x7F) return shown(1, c, 1);
  if (c == '\n') return {GlyphKind::line_feed, 1, 0, c};
  if (c == '\t') return {GlyphKind::tab, 1, 0, c};
  if (c == '\r') return carriage_return(bytes, complete);
  if (c < 0x20) return shown(1, kControlPictures + c, 1);
  if (c == 0x7F) return shown(1, kDeletePicture, 1);
  int length = utf8_sequence_length(bytes);
  if (length == kCutSequence) {
    if (!complete) return {};
    length = 0;
  }
  if (length > 1) return multi_byte(bytes, length);
  char32_t cp = cp1252_to_unicode(c);
  return shown(1, cp == 0 || hides_or_reorders(cp) ? kReplacement : cp, 1);
}

}  // namespace engine
