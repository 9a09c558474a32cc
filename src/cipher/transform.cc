#include "cipher/transform.h"

#include "engine/utf8.h"

namespace cipher {

uint8_t length_key(std::string_view password) {
  return static_cast<uint8_t>(engine::count_characters(password));
}

// Plain in-place loops over bytes: the compiler turns them into vector code at -O2, without
// any processor-specific flags.
void encode_block(uint8_t* data, size_t size, uint8_t key) {
  for (size_t i = 0; i < size; ++i) data[i] = encode_byte(data[i], key);
}

void decode_block(uint8_t* data, size_t size, uint8_t key) {
  for (size_t i = 0; i < size; ++i) data[i] = decode_byte(data[i], key);
}

}  // namespace cipher
