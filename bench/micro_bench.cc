// The block transform alone, and with the encoded file's line-feed rule (writing and reading),
// in memory, on one core.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "cipher/encoded_file.h"
#include "cipher/transform.h"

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

}  // namespace

BENCHMARK(BM_EncodeBlock);
BENCHMARK(BM_DecodeBlock);
BENCHMARK(BM_WriteEncodedForm)->ArgName("text")->Arg(0)->Arg(1);
BENCHMARK(BM_ReadEncodedForm)->ArgName("text")->Arg(0)->Arg(1);
BENCHMARK_MAIN();
