// Windows-1252, the character set of every text the program shows or stores.
#pragma once

#include <cstdint>
#include <string>

namespace engine {

// The Unicode code point of a Windows-1252 byte, or 0 for the five bytes the set leaves undefined.
char32_t cp1252_to_unicode(uint8_t byte);

// The Windows-1252 byte of a code point, or -1 when the set has none.
int unicode_to_cp1252(char32_t code_point);

void append_utf8(std::string& out, char32_t code_point);

}  // namespace engine
