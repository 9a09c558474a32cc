#pragma once

#include <string>
#include <string_view>

namespace testing_support {

// How many times `part` occurs in `text`, overlapping ones counted too.
inline size_t count_of(const std::string& text, std::string_view part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

}  // namespace testing_support
