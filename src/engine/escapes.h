// Every escape sequence the program sends to a terminal, in one place.
#pragma once

#include <string>
#include <string_view>

namespace engine {

// The terminal's own colours and attributes, or its own colours alone.
constexpr std::string_view kResetAttributes = "\x1b[0m";
constexpr std::string_view kDefaultColours = "\x1b[39;49m";
// The cursor to the top left, and the whole terminal cleared.
constexpr std::string_view kHomeAndClear = "\x1b[H\x1b[2J";
// Every cell from the cursor to the end of the terminal blanked, in the current background.
constexpr std::string_view kEraseBelow = "\x1b[J";
// Scrolling kept to the screen's 25 rows, or given back to the whole terminal; the cursor
// stays where it was.
constexpr std::string_view kScreenScrollRegion =
    "\x1b"
    "7\x1b[1;25r\x1b"
    "8";
constexpr std::string_view kWholeScrollRegion =
    "\x1b"
    "7\x1b[r\x1b"
    "8";
// A Linux console's own bell tuned to 3,000 Hz for 100 ms, and back to its defaults.
constexpr std::string_view kConsoleBellTuning = "\x1b[10;3000]\x1b[11;100]";
constexpr std::string_view kConsoleBellDefaults = "\x1b[10]\x1b[11]";

// A foreground colour by its SGR number (30-37, 90-97), on a black background when asked.
inline std::string foreground_colour(int sgr, bool on_black) {
  return "\x1b[" + std::to_string(sgr) + (on_black ? ";40m" : "m");
}

inline std::string cursor_to(int column, int row) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

// What leaves the program's picture to the shell when `drawn_rows` of a terminal of
// `window_rows` hold it: the terminal's own colours, scrolling over the whole terminal again,
// the cursor on the line below the picture (a line feed scrolls up a picture that fills the
// window), and from there to the end every cell blanked in those colours.
inline std::string picture_ending(int drawn_rows, int window_rows) {
  std::string bytes = std::string(kResetAttributes) + "\x1b[r";
  if (drawn_rows < window_rows) {
    bytes += cursor_to(1, drawn_rows + 1);
  } else {
    bytes += cursor_to(1, drawn_rows) + "\r\n";
  }
  return bytes + std::string(kEraseBelow);
}

}  // namespace engine
