#pragma once

#include <sys/types.h>

#include <fstream>
#include <string>

namespace testing_support {

// A process's state letter from /proc ('S' asleep, 'R' running, 'T' stopped, 'Z' a zombie...),
// or 0 when it cannot be read. The name before it is in parentheses and may hold any byte, so
// the letter is found after the last ')'.
inline char process_state(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return 0;
  size_t name_end = line.rfind(')');
  if (name_end == std::string::npos || line.size() < name_end + 3) return 0;
  return line[name_end + 2];
}

}  // namespace testing_support
