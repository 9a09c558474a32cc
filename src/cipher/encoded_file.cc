#include "cipher/encoded_file.h"

#include <cstring>

namespace cipher {

size_t EncodedReader::collapse(const uint8_t* in, size_t size, uint8_t* out) {
  uint8_t* o = out;
  const uint8_t* end = in + size;
  if (held_cr_ && in < end) {
    held_cr_ = false;
    if (*in != '\n') *o++ = '\r';
  }
  while (in < end) {
    const uint8_t* cr = static_cast<const uint8_t*>(std::memchr(in, '\r', end - in));
    size_t run = (cr ? cr : end) - in;
    std::memcpy(o, in, run);
    o += run;
    in += run;
    if (!cr) break;
    if (cr + 1 == end) {
      held_cr_ = true;
      break;
    }
    if (cr[1] != '\n') *o++ = '\r';
    ++in;
  }
  return o - out;
}

size_t EncodedReader::finish(uint8_t* out) {
  if (!held_cr_) return 0;
  held_cr_ = false;
  *out = '\r';
  return 1;
}

}  // namespace cipher
