// A terminal screen drawn as an SVG picture: a dark page, monospace text in runs of one colour.
#pragma once

#include <string>

#include "support/vterm_screen.h"

namespace testing_support {

constexpr int kSvgCellWidth = 9;
constexpr int kSvgCellHeight = 18;
constexpr int kSvgMargin = 8;

// The colour of a palette index as "#rrggbb": the PC text-mode palette, where the terminal's
// default foreground (-1) is light grey and its default background is near black.
std::string svg_foreground(int index);
std::string svg_background(int index);

// The whole screen, with the cursor drawn as a bar under its cell.
std::string screen_svg(const VtermScreen& screen);

}  // namespace testing_support
