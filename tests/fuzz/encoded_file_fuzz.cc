// Any plaintext under any key, its stored form read back whole and in blocks cut anywhere,
// small and large (both directions take blocks of 32 bytes, and runs of eight blocks, while
// enough is left):
// the round trip is the identity, and the stored form is the encoding with CR LF for each
// encoded line feed.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cipher/encoded_file.h"
#include "cipher/transform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  uint8_t key = data[0];
  size_t step = data[1] % 64 + 1;  // the block sizes used to read it back
  std::vector<uint8_t> plain(data + 2, data + size);
  std::vector<uint8_t> scratch = plain;
  std::vector<uint8_t> stored(2 * plain.size());
  stored.resize(cipher::encode_stored(scratch.data(), scratch.size(), key, stored.data()));
  std::vector<uint8_t> expected;
  for (uint8_t p : plain) {
    uint8_t e = cipher::encode_byte(p, key);
    if (e == '\n') expected.push_back('\r');
    expected.push_back(e);
  }
  if (stored != expected) std::abort();
  {
    cipher::EncodedReader whole;
    std::vector<uint8_t> once(stored.size() + 1);
    once.resize(whole.decode(stored.data(), stored.size(), key, once.data()));
    uint8_t last;
    if (whole.finish(key, &last)) once.push_back(last);
    if (once != plain) std::abort();
  }
  // Blocks from 1 to 64 bytes, or from 1 to 400 when the second byte's top bit is set.
  if (data[1] & 0x80) step = data[1] % 64 * 6 + 1;
  cipher::EncodedReader reader;
  std::vector<uint8_t> back;
  std::vector<uint8_t> part(step + 1);
  for (size_t at = 0; at < stored.size();) {
    size_t n = step < stored.size() - at ? step : stored.size() - at;
    size_t got = reader.decode(stored.data() + at, n, key, part.data());
    back.insert(back.end(), part.begin(), part.begin() + got);
    at += n;
    step = data[1] & 0x80 ? step % 97 + 1 + back.size() % 301  // vary the cuts
                          : step % 7 + 1 + back.size() % 13;
    part.resize(step + 1);
  }
  uint8_t last;
  if (reader.finish(key, &last)) back.push_back(last);
  if (back != plain) std::abort();
  return 0;
}
