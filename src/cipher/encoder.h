// Menu choice 1: a typed line or a whole file encoded into an output file.
#pragma once

#include <cstdint>
#include <string>

#include "streams/context.h"

namespace cipher {

void run_encoder(platform::Context& io);
void encode_text(platform::Context& io, const std::string& output_name, uint8_t key);
void encode_file(platform::Context& io, const std::string& output_name, uint8_t key);

}  // namespace cipher
