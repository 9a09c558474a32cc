// Any bytes on standard input, cut into chunks anywhere, read by any sequence of reads with
// any field capacities: no read overruns its field (counted in characters), a too-long answer
// leaves the field alone, and once the input has ended it stays ended.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/input_rules.h"
#include "engine/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first bytes choose the reads; the rest is the input, cut at every 0xFF byte.
  size_t reads = data[0] % 16 + 1;
  if (size < 1 + reads) return 0;
  const uint8_t* plan = data + 1;
  std::string input(reinterpret_cast<const char*>(data + 1 + reads), size - 1 - reads);
  size_t at = 0;
  engine::InputStream in([&](std::string& chunk, engine::Echo) {
    if (at >= input.size()) return false;
    size_t cut = input.find('\xff', at);
    if (cut == std::string::npos) cut = input.size();
    chunk.append(input, at, cut - at);
    at = cut + 1;
    return true;
  });
  bool ended = false;
  for (size_t i = 0; i < reads; ++i) {
    size_t capacity = plan[i] >> 2;
    engine::ReadResult result;
    std::string field = "untouched";
    switch (plan[i] & 3) {
      case 0: {
        int32_t value = 0;
        result = engine::read_number_from(in, value);
        break;
      }
      case 1:
        result = engine::read_word_from(in, field, capacity,
                                        (plan[i] & 4) ? engine::Echo::hidden : engine::Echo::shown);
        break;
      case 2:
        result = engine::read_line_from(in, field, capacity);
        break;
      default:
        in.discard();
        continue;
    }
    if (ended && result != engine::ReadResult::end) std::abort();
    if (result == engine::ReadResult::end) ended = true;
    if (result == engine::ReadResult::ok && (plan[i] & 3) != 0 &&
        engine::count_characters(field) > capacity) {
      std::abort();
    }
    if (result != engine::ReadResult::ok && field != "untouched") std::abort();
  }
  return 0;
}
