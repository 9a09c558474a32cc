// The answers the encoder and decoder ask for, each refused and asked again when it does not
// fit its field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "cipher/file_coding.h"
#include "platform/files.h"

namespace cipher {

// The fields the answers are read into.
constexpr size_t kFileNameField = 15;
constexpr size_t kPasswordField = 19;
constexpr size_t kTextLineField = 199;

void read_file_name(std::string& name);
// Reads the password without echoing a line typed for it and keeps only its length key.
uint8_t read_password_key();
void read_text_line(std::string& text);

// Creates the output for a file being read; when that fails, shows the message for it, waits
// for a key pressed after it and returns false.
bool create_output(platform::OutputFile& out, const std::string& name,
                   const platform::InputFile& in, const char* cannot_create, const char* same_file);

// Tells the user what went wrong and that no file was changed, then waits for a key pressed
// after the message.
void report_failure(const CodingFailure& failure);

}  // namespace cipher
