/*
 * Converts between bare line feeds and carriage return pairs, each call working on its own bytes
 * with no state carried over.
 */
#include "engine/text_mode.h"

#include <algorithm>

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

bool apply_text_read_rules(std::string& chunk) {
  size_t end = chunk.find('\x1a');
  bool ended = end != std::string::npos;
  if (ended) chunk.resize(end);
  chunk.erase(std::remove(chunk.begin(), chunk.end(), '\r'), chunk.end());
  return ended;
}

}  // namespace engine
