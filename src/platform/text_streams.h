// Standard input and output as the dialogues use them: formatted printing, and numbers, words
// and lines read with the text-mode rules. The end of standard input ends the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/line_editor.h"

namespace platform {

constexpr size_t kFileNameField = 15;
constexpr size_t kPasswordField = 19;
constexpr size_t kTextLineField = 199;

// Call after open_console().
void open_standard_streams();

// printf-style, at the cursor in the terminal's own colour.
void print(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Any bytes, NULs included; on the terminal control bytes show as symbols.
void print_bytes(std::string_view bytes);

// Leaves value alone when no number comes.
void read_number(int32_t& value);
// False when the answer is longer than the field, which is then left alone. A hidden read
// does not echo a line that has to be typed for it.
bool read_word(std::string& field, size_t capacity, Echo echo = Echo::shown);
bool read_line(std::string& field, size_t capacity);
// Drops the rest of the typed line, so the next read waits for a new one.
void discard_pending_input();

}  // namespace platform
