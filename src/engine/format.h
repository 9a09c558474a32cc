// printf-style formatting into a string, shared by the console writer and standard output.
#pragma once

#include <cstdarg>
#include <string>

namespace platform {

std::string vformat(const char* format, va_list args);

}  // namespace platform
