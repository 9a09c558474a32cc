// Any bytes from the terminal, fed the way the console feeds them: in reads of a chosen size,
// with or without a pause after each. Every result the decoder gives must keep its promises:
// settled results take at least one byte and no more than it holds, a key gives at most one
// result per byte taken, the answer at once agrees with the answer at the timeout, it asks for
// more only for what may be the start of a longer key and never past the longest control
// string, so the bytes held stay bounded, and neither a control string nor a CSI whose
// parameters have begun ever turns into keys, unless the rest of the CSI fails to come within a
// pause as long as the keyboard waits for it: what comes after that pause is keys.
//
// The first byte sets the read size and the pauses; the next two stretch one byte into a long
// run, so that strings past the length cap are within the fuzzer's reach. The second byte's
// lowest bit makes the pauses long.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/key_decoder.h"

namespace {

using engine::DecodedKey;
using engine::KeyStatus;
using engine::KeyStream;

void check(bool promise) {
  if (!promise) std::abort();
}

bool opens_control_string(std::string_view held) {
  if (held.size() < 3 || held[0] != '\x1b') return false;
  char c = held[1];
  return c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_';
}

// Where the parameters of a CSI at the start of the bytes held begin, after ESC [ or, for Alt,
// ESC ESC [, when at least one of them is held: 0 when there is none (ESC [ [ is a key).
size_t csi_parameters_at(std::string_view held) {
  if (held.size() < 3 || held[0] != '\x1b') return 0;
  size_t start = held[1] == '\x1b' ? 3 : 2;
  if (held.size() <= start || held[start - 1] != '[') return 0;
  return held[start] == '[' ? 0 : start;
}

// All the bytes typed, how many the keys have taken, and where the last control string or CSI
// seen ends: a string at its first BEL, CAN, SUB or ESC, a CSI after its parameter and
// intermediate bytes (0x20-0x3F) and its final byte (0x40-0x7E) if one follows them, worked
// out apart from the decoder.
struct Typing {
  KeyStream stream;
  std::string_view all;
  size_t taken = 0;
  size_t string_end = 0;
};

size_t csi_end(std::string_view all, size_t from) {
  while (from < all.size() && all[from] >= 0x20 && all[from] <= 0x3F) ++from;
  return from < all.size() && all[from] >= 0x40 && all[from] <= 0x7E ? from + 1 : from;
}

void check_settled(const DecodedKey& key, std::string_view held, const Typing& typing) {
  check(key.status != KeyStatus::need_more);
  check(key.consumed >= 1 && key.consumed <= held.size());
  if (key.status != KeyStatus::key) return;
  check(!opens_control_string(held));
  check(typing.taken >= typing.string_end);  // no key from inside a string
  check(key.first >= 0 && key.first <= 255 && key.second <= 255);
  check(key.consumed >= (key.second >= 0 ? 2u : 1u));  // one result a byte at most
}

// Only what may begin a longer key waits, and never past the longest control string.
void check_waiting(std::string_view held) {
  check(held.size() <= engine::kLongestControlString);
  check(held[0] == '\x1b' || static_cast<uint8_t>(held[0]) >= 0x80);
}

void take(Typing& typing, std::string_view& held, const DecodedKey& key) {
  if (opens_control_string(held)) {
    size_t end = typing.all.find_first_of("\a\x18\x1a\x1b", typing.taken + 2);
    typing.string_end = std::min(end, typing.all.size());
  } else if (size_t start = csi_parameters_at(held); start > 0) {
    typing.string_end = csi_end(typing.all, typing.taken + start);
  }
  held.remove_prefix(key.consumed);
  typing.taken += key.consumed;
}

// Takes keys off the front of `bytes` as the console does, at once or at the timeout, and after
// a long pause gives up the rest of a CSI; returns how many bytes they took.
size_t take_keys(Typing& typing, std::string_view bytes, bool timeout, bool long_pause) {
  std::string_view held = bytes;
  while (!held.empty()) {
    KeyStream at_once = typing.stream;
    DecodedKey waiting = at_once.decode(held, false);
    if (waiting.status == KeyStatus::need_more) check_waiting(held);
    if (waiting.status == KeyStatus::need_more && !timeout) break;
    KeyStream at_timeout = typing.stream;
    DecodedKey settled = at_timeout.decode(held, true);
    check_settled(settled, held, typing);
    if (waiting.status == KeyStatus::need_more) {
      typing.stream = at_timeout;
    } else {
      check(waiting.status == settled.status && waiting.consumed == settled.consumed);
      check(waiting.first == settled.first && waiting.second == settled.second);
      typing.stream = at_once;
    }
    take(typing, held, settled);
  }
  if (long_pause && held.empty() && typing.stream.awaits_csi_rest()) {
    typing.stream.csi_rest_not_coming();
    typing.string_end = typing.taken;
  }
  return bytes.size() - held.size();
}

// The bytes, with the one at `at` (counted modulo their number) repeated `run` more times.
std::string stretched(const uint8_t* data, size_t size, size_t at, size_t run) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  if (bytes.empty()) return bytes;
  at %= bytes.size();
  return bytes.insert(at, run, bytes[at]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  bool pauses = data[0] & 1;
  bool long_pauses = pauses && (data[1] & 1);
  size_t read_size = 1 + (data[0] >> 1) * 61;
  std::string bytes = stretched(data + 3, size - 3, data[1], size_t{data[2]} * 24);
  Typing typing;
  typing.all = bytes;
  std::string_view typed = bytes;
  std::string held;
  while (!typed.empty()) {
    held += typed.substr(0, read_size);
    typed.remove_prefix(std::min(read_size, typed.size()));
    held.erase(0, take_keys(typing, held, pauses, long_pauses));
  }
  check(take_keys(typing, held, true, false) == held.size());
  return 0;
}
