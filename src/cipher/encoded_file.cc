#include "cipher/encoded_file.h"

#include <algorithm>
#include <cstring>

#include "cipher/transform.h"

namespace cipher {
namespace {

// Small enough to stay in the first-level cache between the two passes.
constexpr size_t kPiece = 16 << 10;

size_t expand_line_feeds(const uint8_t* in, size_t size, uint8_t* out) {
  uint8_t* o = out;
  const uint8_t* end = in + size;
  while (in < end) {
    const uint8_t* lf = static_cast<const uint8_t*>(std::memchr(in, '\n', end - in));
    size_t run = (lf ? lf : end) - in;
    std::memcpy(o, in, run);
    o += run;
    if (!lf) break;
    *o++ = '\r';
    *o++ = '\n';
    in = lf + 1;
  }
  return o - out;
}

}  // namespace

size_t encode_stored(uint8_t* plain, size_t size, uint8_t key, uint8_t* out) {
  size_t stored = 0;
  for (size_t at = 0; at < size; at += kPiece) {
    size_t piece = std::min(kPiece, size - at);
    encode_block(plain + at, piece, key);
    stored += expand_line_feeds(plain + at, piece, out + stored);
  }
  return stored;
}

size_t EncodedReader::collapse(const uint8_t* in, size_t size, uint8_t* out) {
  if (size == 0) return 0;
  uint8_t* o = out;
  const uint8_t* end = in + size;
  // A carriage return held back from the last block: data unless a line feed follows.
  if (held_cr_ && *in != '\n') *o++ = '\r';
  // Line feeds are rarer than carriage returns in most data: look for them, and drop the
  // carriage return just before each.
  while (in < end) {
    const uint8_t* lf = static_cast<const uint8_t*>(std::memchr(in, '\n', end - in));
    const uint8_t* stop = lf ? lf : end;
    size_t run = stop - in;
    bool before_cr = run > 0 && stop[-1] == '\r';
    std::memcpy(o, in, run - before_cr);
    o += run - before_cr;
    if (!lf) {
      held_cr_ = before_cr;
      return o - out;
    }
    *o++ = '\n';
    in = lf + 1;
  }
  held_cr_ = false;
  return o - out;
}

size_t EncodedReader::decode(const uint8_t* stored, size_t size, uint8_t key, uint8_t* out) {
  size_t plain = 0;
  for (size_t at = 0; at < size; at += kPiece) {
    size_t piece = collapse(stored + at, std::min(kPiece, size - at), out + plain);
    decode_block(out + plain, piece, key);
    plain += piece;
  }
  return plain;
}

size_t EncodedReader::finish(uint8_t key, uint8_t* out) {
  if (!held_cr_) return 0;
  held_cr_ = false;
  *out = decode_byte('\r', key);
  return 1;
}

}  // namespace cipher
