// The length-keyed byte transform: the key is the number of characters in the password.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace cipher {

uint8_t length_key(std::string_view password);

constexpr uint8_t encode_byte(uint8_t p, uint8_t key) {
  return static_cast<uint8_t>(static_cast<uint8_t>(p + key) ^ key);
}

constexpr uint8_t decode_byte(uint8_t e, uint8_t key) {
  return static_cast<uint8_t>((e ^ key) - key);
}

// In place, a whole block at a time.
void encode_block(uint8_t* data, size_t size, uint8_t key);
void decode_block(uint8_t* data, size_t size, uint8_t key);

}  // namespace cipher
