// The program's screen: 80 columns by 25 rows, as on the console it comes from, with tab stops
// every 8 columns, and how far the cursor moves for each glyph. Pure.
#pragma once

#include "engine/utf8.h"

namespace engine {

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;
constexpr int kTabWidth = 8;

// The column a tab at `column` moves to: its stop, or just past the row's end.
int next_tab_stop(int column);

// The cells the cursor moves forward from `column` for a glyph, counted along the rows as one
// line: a wide character that does not fit at the row's end moves whole to the next row, a
// tab goes to its stop or the row's end, and a mark goes over the character before it, or on
// a dotted circle of its own at a row's start.
int columns_advanced(int column, const Glyph& glyph);

}  // namespace engine
