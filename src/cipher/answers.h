// The answers the encoder and decoder ask for, each refused and asked again when it does not
// fit its field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "cipher/file_coding.h"
#include "files/files.h"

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

// Tells the user what went wrong and what became of the output, then waits for a key pressed
// after the message.
// `changed` is the dialogue's own message for an input that changed while it was read.
void report_failure(const CodingFailure& failure, const char* changed);

// Runs a dialogue's file work. A failed allocation anywhere in it is a failure of that work:
// once everything it opened is undone (the old output intact), it is reported like any other.
void run_file_work(const std::function<void()>& work);

// A short Italian description of a failed file operation, from its errno value.
std::string describe_failure(int error);

}  // namespace cipher
