// Menu choice 1: a typed line or a whole file encoded into an output file.
#pragma once

#include <cstdint>
#include <string>

namespace cipher {

void run_encoder();
void encode_text(const std::string& output_name, uint8_t key);
void encode_file(const std::string& output_name, uint8_t key);

}  // namespace cipher
