// The answers the encoder and decoder ask for, each refused and asked again when it does not
// fit its field, and the messages that tell what became of the work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "cipher/file_coding.h"
#include "files/files.h"
#include "streams/context.h"

namespace cipher {

// The fields the answers are read into.
constexpr size_t kFileNameField = 15;
constexpr size_t kPasswordField = 19;
constexpr size_t kTextLineField = 199;

void read_file_name(platform::Context& io, std::string& name);
// Reads the password without echoing a line typed for it and keeps only its length key.
uint8_t read_password_key(platform::Context& io);
void read_text_line(platform::Context& io, std::string& text);

// Says why the output was not created: the dialogue's own message for it, then a key pressed
// after the message.
void say_not_created(platform::Context& io, platform::CreateResult result,
                     const char* cannot_create, const char* same_file);

// What went wrong and what became of the output, in words.
// `changed` is the dialogue's own message for an input that changed while it was read.
std::string failure_message(const CodingFailure& failure, const char* changed);
// Tells the user what went wrong and what became of the output, then waits for a key pressed
// after the message.
// `changed` is the dialogue's own message for an input that changed while it was read.
void report_failure(platform::Context& io, const CodingFailure& failure, const char* changed);

// Runs a dialogue's file work. A failed allocation anywhere in it is a failure of that work:
// once everything it opened is undone (the old output intact), it is reported like any other.
void run_file_work(platform::Context& io, const std::function<void()>& work);

// A short Italian description of a failed file operation, from its errno value.
std::string describe_failure(int error);

}  // namespace cipher
