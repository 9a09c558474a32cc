// Any plaintext under any key, its stored form read back in blocks cut anywhere: the round
// trip is the identity.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cipher/encoded_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  uint8_t key = data[0];
  size_t step = data[1] % 64 + 1;  // the block sizes used to read it back
  std::vector<uint8_t> plain(data + 2, data + size);
  std::vector<uint8_t> scratch = plain;
  std::vector<uint8_t> stored(2 * plain.size());
  stored.resize(cipher::encode_stored(scratch.data(), scratch.size(), key, stored.data()));
  cipher::EncodedReader reader;
  std::vector<uint8_t> back;
  std::vector<uint8_t> part(step + 1);
  for (size_t at = 0; at < stored.size();) {
    size_t n = step < stored.size() - at ? step : stored.size() - at;
    size_t got = reader.decode(stored.data() + at, n, key, part.data());
    back.insert(back.end(), part.begin(), part.begin() + got);
    at += n;
    step = step % 7 + 1 + (back.size() % 13);  // vary the cuts
    part.resize(step + 1);
  }
  uint8_t last;
  if (reader.finish(key, &last)) back.push_back(last);
  if (back != plain) std::abort();
  return 0;
}
