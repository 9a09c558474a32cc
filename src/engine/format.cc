/*
 * Formats in two passes, one to measure and one to write; an empty or failed result gives an empty
 * string.
 */
#include "engine/format.h"

#include <cstdarg>
#include <cstdio>

namespace engine {

std::string format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Measuring uses up its argument list, so it gets a copy.
  va_list copy;
  va_copy(copy, args);
  int size = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text;
  if (size > 0) {
    // The extra byte holds vsnprintf's closing null, dropped afterwards.
    text.assign(static_cast<size_t>(size) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.pop_back();
  }
  va_end(args);
  return text;
}

}  // namespace engine
