// Any bytes from the terminal: the decoder never overruns, always makes progress once it is
// told nothing more is coming, and gives at most one result per byte plus a settled Esc.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  size_t results = 0;
  while (!rest.empty()) {
    platform::DecodedKey waiting = platform::decode_key(rest, false);
    platform::DecodedKey key = waiting.status == platform::KeyStatus::need_more
                                   ? platform::decode_key(rest, true)
                                   : waiting;
    if (key.status == platform::KeyStatus::need_more || key.consumed == 0 ||
        key.consumed > rest.size()) {
      std::abort();
    }
    if (waiting.status != platform::KeyStatus::need_more && waiting.consumed != key.consumed) {
      std::abort();
    }
    if (key.status == platform::KeyStatus::key) {
      results += key.second >= 0 ? 2 : 1;
      if (key.first < 0 || key.first > 255 || key.second > 255) std::abort();
    }
    rest.remove_prefix(key.consumed);
  }
  if (results > size + 1) std::abort();
  return 0;
}
