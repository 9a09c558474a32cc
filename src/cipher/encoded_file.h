// The on-disk form of an encoded file: one encoded byte per plaintext byte, each encoded 0x0A
// stored as 0x0D 0x0A. Reading is the exact inverse of that rule, so every other byte, 0x0D
// and 0x1A included, comes back as it was. Both directions work 16 KiB at a time, transformed
// and reshaped while in the first-level cache; line feeds are looked for 32 bytes at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cipher {

// Encodes `size` plaintext bytes into their stored form, using `plain` as scratch; `out` has
// room for 2 * size bytes. Returns how many it holds.
size_t encode_stored(uint8_t* plain, size_t size, uint8_t key, uint8_t* out);

class EncodedReader {
 public:
  // Decodes a block of the stored form; `out` has room for size + 1 bytes. A 0x0D at the end
  // of a block is held back until the next block shows what follows it.
  size_t decode(const uint8_t* stored, size_t size, uint8_t key, uint8_t* out);
  // At the end of the file: a 0x0D still held back is data.
  size_t finish(uint8_t key, uint8_t* out);

 private:
  size_t collapse(const uint8_t* stored, size_t size, uint8_t* out);

  bool held_cr_ = false;
};

}  // namespace cipher
