// The keys typed at the terminal: single key presses, with the Esc timeout and the keys that
// give two results, and whole lines typed through the line editor, echoed on the screen.
#pragma once

#include <string>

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
  engine::DecodedKey next_key();
  void drop_typed_keys();

  TerminalInterface& terminal_;
  EventLoop& loop_;
  Screen& screen_;
  Bell& bell_;
  std::string key_bytes_;  // typed bytes not yet taken as keys
  engine::KeyStream key_stream_;
  int pending_second_ = -1;
};

}  // namespace console
