// Reading back the on-disk form of an encoded file, where each encoded 0x0A was stored as
// 0x0D 0x0A: the exact inverse of that rule, so every other byte, 0x0D and 0x1A included,
// comes back as it was.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cipher {

class EncodedReader {
 public:
  // `out` has room for size + 1 bytes; returns how many it holds. A 0x0D at the end of a
  // block is held back until the next block shows what follows it.
  size_t collapse(const uint8_t* in, size_t size, uint8_t* out);
  // At the end of the file: a 0x0D still held back is data.
  size_t finish(uint8_t* out);

 private:
  bool held_cr_ = false;
};

}  // namespace cipher
