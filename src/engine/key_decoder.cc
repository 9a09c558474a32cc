#include "engine/key_decoder.h"

#include <algorithm>
#include <cstdint>

#include "engine/cp1252.h"
#include "engine/utf8.h"

namespace engine {
namespace {

constexpr int kEsc = 0x1B;
constexpr int kBel = 0x07, kCan = 0x18, kSub = 0x1A;
constexpr size_t kLongestSequence = 64;

// PC scan codes.
constexpr int kUp = 72, kDown = 80, kLeft = 75, kRight = 77, kHome = 71, kEnd = 79;
constexpr int kPageUp = 73, kPageDown = 81, kInsert = 82, kDelete = 83;
constexpr int kF1 = 59, kF11 = 133, kF12 = 134, kEscScan = 1, kBackTab = 15;

DecodedKey need_more() {
  return {KeyStatus::need_more, 0, 0, -1};
}
DecodedKey unknown(size_t n) {
  return {KeyStatus::unknown, n, 0, -1};
}
DecodedKey single(size_t n, int code) {
  return {KeyStatus::key, n, code, -1};
}
DecodedKey two(size_t n, int scan) {
  return {KeyStatus::key, n, 0, scan};
}
// A typed character: its bytes as they came, and a PC code for single-key reads.
DecodedKey character(std::string_view bytes, int code) {
  DecodedKey key = single(bytes.size(), code);
  bytes.copy(key.text, sizeof key.text);
  key.text_size = static_cast<uint8_t>(bytes.size());
  return key;
}

uint8_t at(std::string_view b, size_t i) {
  return static_cast<uint8_t>(b[i]);
}

int alt_scan_code(int c) {
  static constexpr std::string_view kRows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  static constexpr int kRowStart[] = {16, 30, 44};
  int lower = (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
  for (int r = 0; r < 3; ++r) {
    size_t pos = kRows[r].find(static_cast<char>(lower));
    if (pos != std::string_view::npos) return kRowStart[r] + static_cast<int>(pos);
  }
  if (c >= '1' && c <= '9') return 120 + (c - '1');
  if (c == '0') return 129;
  if (c == '-') return 130;
  if (c == '=') return 131;
  return c;
}

int letter_scan_code(uint8_t f) {
  switch (f) {
    case 'A':
      return kUp;
    case 'B':
      return kDown;
    case 'C':
      return kRight;
    case 'D':
      return kLeft;
    case 'H':
      return kHome;
    case 'F':
      return kEnd;
    case 'P':
      return kF1;
    case 'Q':
      return kF1 + 1;
    case 'R':
      return kF1 + 2;
    case 'S':
      return kF1 + 3;
    default:
      return -1;
  }
}

int tilde_scan_code(int n) {
  switch (n) {
    case 1:
    case 7:
      return kHome;
    case 2:
      return kInsert;
    case 3:
      return kDelete;
    case 4:
    case 8:
      return kEnd;
    case 5:
      return kPageUp;
    case 6:
      return kPageDown;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return kF1 + (n - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return kF1 + 5 + (n - 17);
    case 23:
      return kF11;
    case 24:
      return kF12;
    default:
      return -1;
  }
}

// A valid sequence is one character; any other byte is a character of its own.
DecodedKey decode_utf8(std::string_view b, bool complete) {
  int length = utf8_sequence_length(b);
  if (length == kCutSequence && !complete) return need_more();
  if (length <= 1) return character(b.substr(0, 1), at(b, 0));
  std::string_view sequence = b.substr(0, static_cast<size_t>(length));
  int code = unicode_to_cp1252(utf8_code_point(sequence));
  return character(sequence, code > 0 ? code : '?');
}

// The Linux console sends F1-F5 as ESC [ [ A to ESC [ [ E.
DecodedKey decode_linux_function_key(std::string_view b, bool complete) {
  if (b.size() < 4) return complete ? unknown(b.size()) : need_more();
  uint8_t f = at(b, 3);
  if (f >= 'A' && f <= 'E') return two(4, kF1 + (f - 'A'));
  return unknown(4);
}

bool csi_parameter(uint8_t c) {
  return c >= 0x20 && c <= 0x3F;
}

bool csi_final(uint8_t c) {
  return c >= 0x40 && c <= 0x7E;
}

// Where the parameter and intermediate bytes that start at `from` end.
size_t csi_parameters_end(std::string_view b, size_t from) {
  while (from < b.size() && csi_parameter(at(b, from))) ++from;
  return from;
}

// The key a CSI with only digits and semicolons before its final byte stands for, or -1.
int csi_scan_code(std::string_view parameters, uint8_t final) {
  int first_param = 0;
  bool in_first = true;
  for (char c : parameters) {
    if (c == ';') {
      in_first = false;
    } else if (c >= '0' && c <= '9') {
      if (in_first && first_param < 1000) first_param = first_param * 10 + (c - '0');
    } else {
      return -1;
    }
  }
  if (final == '~') return tilde_scan_code(first_param);
  return final == 'Z' ? kBackTab : letter_scan_code(final);
}

// An X10 mouse report: ESC [ M and three bytes of 0x20 or more, sent together. Alone, ESC [ M
// is an unknown CSI, and bytes below 0x20 after it are keys.
DecodedKey decode_mouse_report(std::string_view b, bool complete) {
  constexpr size_t kReport = 6;
  size_t end = 3;
  while (end < std::min(b.size(), kReport) && at(b, end) >= 0x20) ++end;
  if (end == kReport) return unknown(kReport);
  if (end == b.size() && !complete) return need_more();
  return unknown(end);
}

// A CSI is dropped whole, however long; the bytes held of one still arriving stay under the
// cap, and KeyStream drops the rest of one that runs past it.
DecodedKey decode_csi(std::string_view b, bool complete) {
  if (b.size() > 2 && at(b, 2) == '[') return decode_linux_function_key(b, complete);
  if (b.size() > 2 && at(b, 2) == 'M') return decode_mouse_report(b, complete);
  size_t j = csi_parameters_end(b, 2);
  if (j == b.size()) return complete || j >= kLongestSequence ? unknown(j) : need_more();
  if (!csi_final(at(b, j))) return unknown(j);
  int scan = j > 2 + 8 ? -1 : csi_scan_code(b.substr(2, j - 2), at(b, j));
  return scan < 0 ? unknown(j + 1) : two(j + 1, scan);
}

DecodedKey decode_ss3(std::string_view b, bool complete) {
  if (b.size() < 3) return complete ? two(2, alt_scan_code('O')) : need_more();
  int scan = letter_scan_code(at(b, 2));
  return scan < 0 ? unknown(3) : two(3, scan);
}

struct StringScan {
  size_t length;  // bytes that belong to the string
  bool ended;     // nothing after them is part of it
};

// How much of `body` belongs to a control string: up to its BEL or ST (ESC \), or to a CAN or
// SUB that cancels it, or to just before an ESC that starts something else. An ESC at the end
// waits to see what follows it, if anything may.
StringScan scan_string_body(std::string_view body, bool more_may_follow) {
  for (size_t i = 0; i < body.size(); ++i) {
    uint8_t c = at(body, i);
    if (c == kBel || c == kCan || c == kSub) return {i + 1, true};
    if (c != kEsc) continue;
    if (i + 1 == body.size()) return {i, !more_may_follow};
    return {at(body, i + 1) == '\\' ? i + 2 : i, true};
  }
  return {body.size(), false};
}

// OSC, DCS, SOS, PM and APC.
bool introduces_string(uint8_t c) {
  return c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_';
}

bool opens_control_string(std::string_view b) {
  return b.size() > 2 && at(b, 0) == kEsc && introduces_string(at(b, 1));
}

// Where the parameters of the CSI the bytes start with begin (after ESC [, or ESC ESC [ for
// Alt with a key), or 0 when they start with none.
size_t csi_parameters_start(std::string_view b) {
  size_t start = b.size() > 2 && at(b, 0) == kEsc && at(b, 1) == kEsc ? 3 : 2;
  if (b.size() <= start || at(b, 0) != kEsc || at(b, start - 1) != '[') return 0;
  return at(b, start) == '[' ? 0 : start;
}

// A CSI whose parameters reach past the bytes at hand, at the cap or settled at the timeout:
// the terminal sent it, so what follows is its rest. A lone ESC [ may be Alt with [ and is not.
bool csi_runs_on(std::string_view b, bool complete) {
  size_t start = csi_parameters_start(b);
  if (start == 0 || csi_parameters_end(b, start) != b.size()) return false;
  return b.size() >= kLongestSequence || complete;
}

// The rest of a CSI that ran on: up to its final byte, or to the first byte that cannot be
// part of it (that byte is a key of its own).
StringScan scan_csi_rest(std::string_view rest) {
  size_t end = csi_parameters_end(rest, 0);
  if (end == rest.size()) return {end, false};
  return {csi_final(at(rest, end)) ? end + 1 : end, true};
}

struct ControlString {
  DecodedKey key;
  bool goes_on;  // the string runs on past the bytes taken
};

// ESC ] (OSC), ESC P (DCS), ESC X (SOS), ESC ^ (PM) or ESC _ (APC) with more bytes: a string
// pasted or sent by the terminal, never typed, so it is dropped whole. Past the length cap its
// start is dropped without its end. The scan starts past the `scanned` bytes of its body
// already known to hold no end, and keeps that count while the string is still arriving.
ControlString decode_control_string(std::string_view b, bool complete, size_t& scanned) {
  bool cut = b.size() > kLongestControlString;
  std::string_view body = b.substr(2, kLongestControlString - 2);
  StringScan scan = scan_string_body(body.substr(std::min(scanned, body.size())), !complete || cut);
  scan.length += std::min(scanned, body.size());
  scanned = 0;
  if (scan.ended) return {unknown(2 + scan.length), false};
  if (!complete && !cut) {
    scanned = scan.length;
    return {need_more(), false};
  }
  return {unknown(2 + scan.length), true};
}

DecodedKey decode_escape(std::string_view b, bool complete) {
  if (b.size() == 1) return complete ? single(1, kEsc) : need_more();
  uint8_t c = at(b, 1);
  if (introduces_string(c)) {
    // Alone, it is Alt with that key; with more bytes at once, a control string.
    if (b.size() == 2) return complete ? two(2, alt_scan_code(c)) : need_more();
    size_t scanned = 0;
    return decode_control_string(b, complete, scanned).key;
  }
  if (c == '[') return decode_csi(b, complete);
  if (c == 'O') return decode_ss3(b, complete);
  if (c == kEsc) {
    // Some terminals send Alt with a special key as ESC before the key's own sequence.
    if (b.size() == 2) return complete ? two(2, kEscScan) : need_more();
    uint8_t next = at(b, 2);
    if (next != '[' && next != 'O') return two(2, kEscScan);
    DecodedKey inner = decode_escape(b.substr(1), complete);
    if (inner.status == KeyStatus::need_more) return inner;
    if (inner.status == KeyStatus::unknown || inner.second < 0) return unknown(inner.consumed + 1);
    return two(inner.consumed + 1, inner.second);
  }
  if (c >= 0xC2 && c <= 0xF4) {
    DecodedKey inner = decode_utf8(b.substr(1), complete);
    if (inner.status == KeyStatus::need_more) return inner;
    return two(inner.consumed + 1, inner.first);
  }
  return two(2, alt_scan_code(c));
}

}  // namespace

DecodedKey decode_key(std::string_view bytes, bool complete) {
  if (bytes.empty()) return need_more();
  uint8_t c = at(bytes, 0);
  if (c == kEsc) return decode_escape(bytes, complete);
  if (c >= 0x80) return decode_utf8(bytes, complete);
  if (c == 0x7F) return character(bytes.substr(0, 1), 8);  // Backspace, as a PC keyboard gives it
  return character(bytes.substr(0, 1), c);
}

DecodedKey KeyStream::decode(std::string_view bytes, bool complete) {
  if (running_on_ != RunningOn::nothing) {
    StringScan scan = running_on_ == RunningOn::control_string ? scan_string_body(bytes, !complete)
                                                               : scan_csi_rest(bytes);
    if (scan.ended) running_on_ = RunningOn::nothing;
    if (scan.length > 0) return unknown(scan.length);
    if (!scan.ended) return need_more();
    // It ended at a byte that begins the next key.
  }
  if (opens_control_string(bytes)) {
    ControlString string = decode_control_string(bytes, complete, string_scanned_);
    if (string.goes_on) running_on_ = RunningOn::control_string;
    return string.key;
  }
  string_scanned_ = 0;
  if (csi_runs_on(bytes, complete)) {
    running_on_ = RunningOn::csi;
    return unknown(bytes.size());
  }
  return decode_key(bytes, complete);
}

void KeyStream::csi_rest_not_coming() {
  if (running_on_ == RunningOn::csi) running_on_ = RunningOn::nothing;
}

}  // namespace engine
