// The keys typed at the terminal: single key presses, with the Esc timeout and the keys that
// give two results, and whole lines typed through the line editor, echoed on the screen.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/bell.h"
#include "console/event_loop.h"
#include "console/screen.h"
#include "console/terminal_interface.h"
#include "engine/key_decoder.h"
#include "engine/line_editor.h"

namespace console {

class Keyboard {
 public:
  Keyboard(TerminalInterface& terminal, EventLoop& loop, Screen& screen, Bell& bell);
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  // One key press, unechoed. Special keys give 0, then their PC scan code on the next call.
  int read_key();
  // The key wait after a failure message: keys typed before it was shown do not dismiss it.
  int read_key_after_message();
  // Reads one typed line with the line editor; false at Ctrl+D on an empty line.
  bool read_line(std::string& line, engine::Echo echo);

 private:
  void read_input();
  void wait_for_input();
  std::string_view held() const;
  void take_held(size_t count);
  engine::DecodedKey next_key();
  void drop_typed_keys();
  void refuse_key();
  void draw_again();

  TerminalInterface& terminal_;
  EventLoop& loop_;
  Screen& screen_;
  Bell& bell_;
  std::string key_bytes_;  // typed bytes, of which those past key_start_ are not yet keys
  size_t key_start_ = 0;
  engine::KeyStream key_stream_;
  int pending_second_ = -1;
  // A paste, bytes that follow one another without a pause, rings the bell and draws the
  // screen again at most once.
  int64_t drained_ms_ = 0;  // when the last typed bytes were all taken
  bool bell_spent_ = false;
  bool redraw_spent_ = false;
};

}  // namespace console
