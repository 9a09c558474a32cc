/*
 * Works out cursor advances on the 80-column row.
 */
#include "engine/screen_geometry.h"

#include <algorithm>

namespace engine {

int next_tab_stop(int column) {
  // Column 10 gives 17; column 73 gives 81, the cap.
  return std::min((column - 1) / kTabWidth * kTabWidth + kTabWidth + 1, kScreenColumns + 1);
}

int columns_advanced(int column, const Glyph& glyph) {
  switch (glyph.kind) {
    case GlyphKind::tab:
      return next_tab_stop(column) - column;
    case GlyphKind::shown:
      if (glyph.width == 0) return column > 1 ? 0 : 1;
      // A width of 2 at column 80 also counts the skipped cell: 2 + 1 = 3.
      return glyph.width +
             (column + glyph.width - 1 > kScreenColumns ? kScreenColumns + 1 - column : 0);
    default:
      return 0;
  }
}

}  // namespace engine
