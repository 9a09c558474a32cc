#include "engine/text_mode.h"

#include <cstring>

namespace engine {

// A carriage return already there stays, so "a\r\n" is stored as "a\r\r\n".
void append_with_crlf(std::string& out, std::string_view bytes) {
  size_t start = 0;
  for (size_t lf = bytes.find('\n'); lf != std::string_view::npos; lf = bytes.find('\n', start)) {
    out.append(bytes.substr(start, lf - start));
    out += "\r\n";
    start = lf + 1;
  }
  out.append(bytes.substr(start));
}

// Most chunks hold no carriage return, and a long line must pass at the speed of memchr: the
// bytes between carriage returns move as runs.
bool apply_text_read_rules(std::string& chunk) {
  size_t end = chunk.find('\x1a');
  bool ended = end != std::string::npos;
  if (ended) chunk.resize(end);
  size_t kept = chunk.find('\r');
  if (kept == std::string::npos) return ended;
  for (size_t from = kept + 1; from < chunk.size();) {
    size_t cr = chunk.find('\r', from);
    size_t run = (cr == std::string::npos ? chunk.size() : cr) - from;
    std::memmove(chunk.data() + kept, chunk.data() + from, run);
    kept += run;
    from += run + 1;
  }
  chunk.resize(kept);
  return ended;
}

}  // namespace engine
