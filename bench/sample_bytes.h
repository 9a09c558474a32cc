// The coding benchmarks' data, the same in every benchmark and every run: random bytes, or
// text as C headers are, printable ASCII in lines of 1 to 87 bytes (44 on average), which puts
// a line feed in every 44 bytes and so meets the line-feed rule as often as real text does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>

namespace bench_support {

class SampleBytes {
 public:
  explicit SampleBytes(bool text_like) : text_like_(text_like), random_(text_like ? 2 : 1) {}

  // The next `size` bytes of the endless sample.
  void fill(uint8_t* at, size_t size) {
    for (size_t i = 0; i < size; ++i) at[i] = next();
  }

 private:
  uint8_t next() {
    uint64_t r = random_();
    if (!text_like_) return static_cast<uint8_t>(r);
    if (line_left_ == 0) {
      line_left_ = 1 + r % 87;
      return '\n';
    }
    --line_left_;
    return static_cast<uint8_t>(' ' + r % 95);
  }

  bool text_like_;
  std::mt19937_64 random_;
  uint64_t line_left_ = 0;
};

}  // namespace bench_support
