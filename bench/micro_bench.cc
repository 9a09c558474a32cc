// The block transform alone, and with the encoded file's line-feed rule (writing and reading),
// in memory, on one core; and the key decoder fed a pasted string a byte at a time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "cipher/encoded_file.h"
#include "cipher/transform.h"
#include "engine/key_decoder.h"

namespace {

constexpr size_t kBlock = 1 << 20;

std::vector<uint8_t> sample(bool text_like) {
  std::mt19937 random(42);
  std::vector<uint8_t> data(kBlock);
  for (size_t i = 0; i < data.size(); ++i) {
    data[i] =
        static_cast<uint8_t>(text_like ? (i % 61 == 60 ? '\n' : 'a' + random() % 26) : random());
  }
  return data;
}

void BM_EncodeBlock(benchmark::State& state) {
  std::vector<uint8_t> data = sample(false);
  for (auto _ : state) {
    cipher::encode_block(data.data(), data.size(), 7);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kBlock);
}

void BM_DecodeBlock(benchmark::State& state) {
  std::vector<uint8_t> data = sample(false);
  for (auto _ : state) {
    cipher::decode_block(data.data(), data.size(), 7);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kBlock);
}

void BM_WriteEncodedForm(benchmark::State& state) {
  std::vector<uint8_t> data = sample(state.range(0) != 0);
  std::vector<uint8_t> out(2 * kBlock);
  for (auto _ : state) {
    // Key 0 leaves the sample as it is, so every round meets the same line feeds.
    benchmark::DoNotOptimize(cipher::encode_stored(data.data(), data.size(), 0, out.data()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kBlock);
}

void BM_ReadEncodedForm(benchmark::State& state) {
  std::vector<uint8_t> plain = sample(state.range(0) != 0);
  std::vector<uint8_t> stored(2 * kBlock);
  stored.resize(cipher::encode_stored(plain.data(), plain.size(), 0, stored.data()));
  std::vector<uint8_t> out(stored.size() + 1);
  for (auto _ : state) {
    cipher::EncodedReader reader;
    benchmark::DoNotOptimize(reader.decode(stored.data(), stored.size(), 7, out.data()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * stored.size());
}

// OSC strings of `string_bytes` each, `total` bytes in all, fed a byte a read as a slow link
// brings them, held and taken as the keyboard does; returns the seconds it took.
double feed_strings_a_byte_at_a_time(size_t string_bytes, size_t total) {
  std::string one = "\x1b]0;" + std::string(string_bytes - 5, 'x') + "\a";
  std::string typed;
  while (typed.size() < total) typed += one;
  auto start = std::chrono::steady_clock::now();
  engine::KeyStream stream;
  std::string held;
  size_t start_of_held = 0;
  for (char byte : typed) {
    held += byte;
    for (;;) {
      engine::DecodedKey key = stream.decode(std::string_view(held).substr(start_of_held), false);
      if (key.status == engine::KeyStatus::need_more) break;
      start_of_held += key.consumed;
    }
    if (start_of_held == held.size()) {
      held.clear();
      start_of_held = 0;
    }
  }
  benchmark::DoNotOptimize(held);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Strings of the given KiB, 10 MiB in all.
void BM_KeyStreamStringsAByteAtATime(benchmark::State& state) {
  size_t string_bytes = static_cast<size_t>(state.range(0)) << 10;
  constexpr size_t kTotal = size_t{10} << 20;
  for (auto _ : state) feed_strings_a_byte_at_a_time(string_bytes, kTotal);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}

// The cost of one 10 MiB string over that of ten of 1 MiB: about 1 when the cost follows the
// bytes, 10 when it follows their length squared.
void BM_KeyStreamLengthRatio(benchmark::State& state) {
  double ratio = 0;
  for (auto _ : state) {
    ratio = feed_strings_a_byte_at_a_time(size_t{10} << 20, size_t{10} << 20) /
            feed_strings_a_byte_at_a_time(size_t{1} << 20, size_t{10} << 20);
  }
  state.counters["ten_mib_over_ten_of_one"] = ratio;
}

}  // namespace

BENCHMARK(BM_EncodeBlock);
BENCHMARK(BM_DecodeBlock);
BENCHMARK(BM_WriteEncodedForm)->ArgName("text")->Arg(0)->Arg(1);
BENCHMARK(BM_ReadEncodedForm)->ArgName("text")->Arg(0)->Arg(1);
BENCHMARK(BM_KeyStreamStringsAByteAtATime)->ArgName("string_kib")->Arg(4)->Arg(1024)->Arg(10240);
BENCHMARK(BM_KeyStreamLengthRatio)->Iterations(3);
BENCHMARK_MAIN();
