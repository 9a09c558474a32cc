/*
 * Converts between bare line feeds and CR LF pairs, one block at a time, with no state kept
 * between calls.
 */
#include "platform/text_mode.h"

#include <algorithm>
#include <cstring>

namespace platform {

// Needs room for 2 * size bytes at out, not overlapping in. "a\nb" becomes "a\r\nb" and 4 is
// returned.
size_t expand_line_feeds(const uint8_t* in, size_t size, uint8_t* out) {
  uint8_t* o = out;
  const uint8_t* end = in + size;
  while (in < end) {
    const uint8_t* lf = static_cast<const uint8_t*>(std::memchr(in, '\n', end - in));
    size_t run = (lf ? lf : end) - in;
    std::memcpy(o, in, run);
    o += run;
    in += run;
    if (!lf) break;
    *o++ = '\r';
    *o++ = '\n';
    ++in;
  }
  return o - out;
}

void append_with_crlf(std::string& out, std::string_view bytes) {
  size_t old = out.size();
  // Room for the worst case, all line feeds; the second resize cuts it to the bytes written.
  out.resize(old + 2 * bytes.size());
  size_t n = expand_line_feeds(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                               reinterpret_cast<uint8_t*>(out.data() + old));
  out.resize(old + n);
}

bool apply_text_read_rules(std::string& chunk) {
  size_t end = chunk.find('\x1a');
  bool ended = end != std::string::npos;
  if (ended) chunk.resize(end);
  chunk.erase(std::remove(chunk.begin(), chunk.end(), '\r'), chunk.end());
  return ended;
}

}  // namespace platform
