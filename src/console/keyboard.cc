#include "console/keyboard.h"

namespace console {
namespace {

// Ctrl+C and Ctrl+\ are keys while a single key is awaited, and signals again however the wait
// ends, the program's end included.
class SignalKeysOff {
 public:
  explicit SignalKeysOff(TerminalInterface& terminal) : terminal_(terminal) {
    terminal_.set_signal_keys(false);
  }
  ~SignalKeysOff() { terminal_.set_signal_keys(true); }
  SignalKeysOff(const SignalKeysOff&) = delete;
  SignalKeysOff& operator=(const SignalKeysOff&) = delete;

 private:
  TerminalInterface& terminal_;
};

// Long enough for the bytes of one key to arrive together, short enough that Esc feels instant.
constexpr int kEscapeTimeoutMs = 30;

}  // namespace

Keyboard::Keyboard(TerminalInterface& terminal, EventLoop& loop, Screen& screen, Bell& bell)
    : terminal_(terminal), loop_(loop), screen_(screen), bell_(bell) {}

// New bytes after a pause begin a new paste. The bytes already taken go first, once a read.
void Keyboard::read_input() {
  key_bytes_.erase(0, key_start_);
  key_start_ = 0;
  if (key_bytes_.empty() && loop_.now_ms() - drained_ms_ > kEscapeTimeoutMs) {
    bell_spent_ = false;
    redraw_spent_ = false;
  }
  if (!terminal_.read_available(key_bytes_).ok()) loop_.terminal_lost();
}

// The rest of a CSI cut at the timeout or at its cap counts only if it follows within one more
// timeout; bytes typed later are keys.
void Keyboard::wait_for_input() {
  if (key_stream_.awaits_csi_rest()) {
    if (loop_.wait(WaitFor::terminal_input, kEscapeTimeoutMs)) return;
    key_stream_.csi_rest_not_coming();
  }
  loop_.wait(WaitFor::terminal_input, -1);
}

std::string_view Keyboard::held() const {
  return std::string_view(key_bytes_).substr(key_start_);
}

void Keyboard::take_held(size_t count) {
  key_start_ += count;
  if (key_start_ == key_bytes_.size()) drained_ms_ = loop_.now_ms();
}

// The next decoded key from the shared queue, waiting as long as it takes.
engine::DecodedKey Keyboard::next_key() {
  for (;;) {
    engine::DecodedKey key = key_stream_.decode(held(), false);
    if (key.status == engine::KeyStatus::need_more && !held().empty() &&
        !loop_.wait(WaitFor::terminal_input, kEscapeTimeoutMs)) {
      key = key_stream_.decode(held(), true);
    }
    if (key.status != engine::KeyStatus::need_more) {
      take_held(key.consumed);
      if (key.status == engine::KeyStatus::key) return key;
      continue;
    }
    if (held().empty()) wait_for_input();
    read_input();
  }
}

int Keyboard::read_key() {
  if (pending_second_ >= 0) {
    screen_.flush();
    int code = pending_second_;
    pending_second_ = -1;
    return code;
  }
  // Off before the wait is shown: a Ctrl+C pressed as soon as it can be seen is a key.
  SignalKeysOff keys_off(terminal_);
  screen_.flush();
  engine::DecodedKey key = next_key();
  pending_second_ = key.second;
  return key.first;
}

void Keyboard::drop_typed_keys() {
  key_bytes_.clear();
  key_start_ = 0;
  key_stream_.reset();
  pending_second_ = -1;
  terminal_.discard_unread_input();
}

int Keyboard::read_key_after_message() {
  // Dropped before the message reaches the screen: a key pressed once it can be read counts.
  drop_typed_keys();
  return read_key();
}

void Keyboard::refuse_key() {
  if (bell_spent_) return;
  bell_spent_ = true;
  bell_.ring_if_quiet();
}

void Keyboard::draw_again() {
  if (redraw_spent_) return;
  redraw_spent_ = true;
  screen_.draw_again();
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
        refuse_key();
        break;
      case engine::EditStep::finished:
        screen_.put_plain("\n");
        screen_.flush();
        line.swap(editor.line());
        return true;
      case engine::EditStep::end_of_input:
        return false;
      case engine::EditStep::redraw:
        draw_again();
        break;
      case engine::EditStep::ignored:
        break;
    }
    screen_.flush();
  }
}

}  // namespace console
