// Turns the bytes a terminal sends for key presses into PC-style key codes, keeping a typed
// character's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace engine {

enum class KeyStatus {
  key,        // a key press was recognised
  need_more,  // the bytes may be the start of a longer sequence
  unknown,    // a sequence nobody maps; its bytes are to be dropped
};

struct DecodedKey {
  KeyStatus status = KeyStatus::need_more;
  size_t consumed = 0;  // bytes taken by the key or the unknown sequence
  int first = 0;        // the key's character (Windows-1252, '?' when it has none), or 0 for a
                        // two-result key
  int second = -1;      // the PC scan code that follows the 0, or -1
  // A typed character's own bytes, as the terminal sent them (UTF-8, or a byte of its own).
  char text[4] = {};
  uint8_t text_size = 0;

  std::string_view typed() const { return std::string_view(text, text_size); }
};

// `complete` says that no further bytes are coming soon, so a lone Esc or a cut sequence is
// settled instead of waited for.
DecodedKey decode_key(std::string_view bytes, bool complete);

// A control string (OSC, DCS, SOS, PM or APC) up to this long is taken whole; a longer one is
// dropped as it comes. No key asks for more bytes than this before it is settled.
constexpr size_t kLongestControlString = 4096;

// Keys from the terminal's bytes as they arrive, which may cut a control string or a CSI
// anywhere: the rest of one that ran on past the bytes at hand is dropped as it comes, however
// long. Every result other than need_more must be acted on, its bytes taken off the front,
// before the next call; after need_more the next call is given the same bytes, and perhaps
// more after them, so a string still arriving is scanned only where it grew.
class KeyStream {
 public:
  DecodedKey decode(std::string_view bytes, bool complete);
  // True while the rest of a CSI that ran on past the bytes at hand may still come.
  bool awaits_csi_rest() const { return running_on_ == RunningOn::csi; }
  // It did not come in time: what arrives next are keys.
  void csi_rest_not_coming();
  // The bytes held were dropped: the next call starts afresh.
  void reset() { *this = KeyStream(); }

 private:
  enum class RunningOn { nothing, control_string, csi };
  RunningOn running_on_ = RunningOn::nothing;
  // The bytes of a control string still arriving already known to hold no end of it.
  size_t string_scanned_ = 0;
};

}  // namespace engine
