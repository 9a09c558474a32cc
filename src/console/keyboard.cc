#include "console/keyboard.h"

namespace console {
namespace {

// Long enough for the bytes of one key to arrive together, short enough that Esc feels instant.
constexpr int kEscapeTimeoutMs = 30;

}  // namespace

Keyboard::Keyboard(TerminalInterface& terminal, EventLoop& loop, Screen& screen, Bell& bell)
    : terminal_(terminal), loop_(loop), screen_(screen), bell_(bell) {}

void Keyboard::read_input() {
  if (!terminal_.read_available(key_bytes_).ok()) loop_.terminal_lost();
}

// The next decoded key from the shared queue, waiting as long as it takes.
engine::DecodedKey Keyboard::next_key() {
  for (;;) {
    engine::DecodedKey key = key_stream_.decode(key_bytes_, false);
    if (key.status == engine::KeyStatus::need_more && !key_bytes_.empty() &&
        !loop_.wait(WaitFor::terminal_input, kEscapeTimeoutMs)) {
      key = key_stream_.decode(key_bytes_, true);
    }
    if (key.status != engine::KeyStatus::need_more) {
      key_bytes_.erase(0, key.consumed);
      if (key.status == engine::KeyStatus::key) return key;
      continue;
    }
    if (key_bytes_.empty()) loop_.wait(WaitFor::terminal_input, -1);
    read_input();
  }
}

int Keyboard::read_key() {
  screen_.flush();
  if (pending_second_ >= 0) {
    int code = pending_second_;
    pending_second_ = -1;
    return code;
  }
  terminal_.set_signal_keys(false);
  engine::DecodedKey key = next_key();
  terminal_.set_signal_keys(true);
  pending_second_ = key.second;
  return key.first;
}

void Keyboard::drop_typed_keys() {
  key_bytes_.clear();
  pending_second_ = -1;
  terminal_.discard_unread_input();
}

int Keyboard::read_key_after_message() {
  // Dropped before the message reaches the screen: a key pressed once it can be read counts.
  drop_typed_keys();
  return read_key();
}

bool Keyboard::read_line(std::string& line, engine::Echo echo) {
  screen_.flush();
  engine::LineEditor editor(screen_.column());
  for (;;) {
    engine::EditStep step = editor.feed(next_key());
    switch (step) {
      case engine::EditStep::inserted:
        if (echo == engine::Echo::shown) screen_.put_plain(editor.last_character());
        break;
      case engine::EditStep::erased:
        if (echo == engine::Echo::shown) screen_.erase_previous_cells(editor.erased_columns());
        break;
      case engine::EditStep::refused:
        bell_.ring_if_quiet();
        break;
      case engine::EditStep::finished:
        screen_.put_plain("\n");
        screen_.flush();
        line.swap(editor.line());
        return true;
      case engine::EditStep::end_of_input:
        return false;
      case engine::EditStep::redraw:
        screen_.draw_again();
        break;
      case engine::EditStep::ignored:
        break;
    }
    screen_.flush();
  }
}

}  // namespace console
