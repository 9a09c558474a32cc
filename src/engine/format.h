// printf-style formatting into a string, for the texts the dialogues build.
#pragma once

#include <string>

namespace engine {

std::string format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace engine
