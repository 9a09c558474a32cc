// The answers the encoder and decoder ask for, each refused and asked again when it does not
// fit its field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "dialogue/context.h"

namespace cipher {

// The fields the answers are read into.
constexpr size_t kFileNameField = 15;
constexpr size_t kPasswordField = 19;
constexpr size_t kTextLineField = 199;

void read_file_name(dialogue::Context& io, std::string& name);
// Reads the password without echoing a line typed for it and keeps only its length key.
uint8_t read_password_key(dialogue::Context& io);
void read_text_line(dialogue::Context& io, std::string& text);

}  // namespace cipher
