// The text-mode rules that decide what standard input delivers and what a text stream stores.
#pragma once

#include <string>
#include <string_view>

namespace engine {

// Writing: every line feed is stored as carriage return and line feed.
void append_with_crlf(std::string& out, std::string_view bytes);

// Reading: drops every carriage return and cuts the chunk at its first 0x1A. Returns true when
// a 0x1A was met, after which the input has ended.
bool apply_text_read_rules(std::string& chunk);

}  // namespace engine
