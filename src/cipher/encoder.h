// Menu choice 1: a typed line or a whole file encoded into an output file.
#pragma once

#include <cstdint>
#include <string>

#include "dialogue/context.h"

namespace cipher {

void run_encoder(dialogue::Context& io);
void encode_text(dialogue::Context& io, const std::string& output_name, uint8_t key);
void encode_file(dialogue::Context& io, const std::string& output_name, uint8_t key);

}  // namespace cipher
