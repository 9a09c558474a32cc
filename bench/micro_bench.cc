// The block transform alone, and with the encoded file's line-feed rule (writing and reading)
// under every key, in memory, on one core, against a plain copy of the block; and the key
// decoder fed a pasted string a byte at a time.
//
//   micro_bench [--key N] [benchmark's own options]   every key from 1 to 19 unless one is given
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "cipher/answers.h"
#include "cipher/encoded_file.h"
#include "cipher/transform.h"
#include "engine/key_decoder.h"
#include "sample_bytes.h"

namespace {

constexpr size_t kBlock = 1 << 20;
// The coding benchmarks take a different block each round, from this many: the same block over
// and over would let the branch predictor learn where its line feeds fall.
constexpr size_t kBlocks = 64;

// The whole-file benchmark's data.
std::vector<uint8_t> sample(bool text_like, size_t blocks = 1) {
  std::vector<uint8_t> data(blocks * kBlock);
  bench_support::SampleBytes(text_like).fill(data.data(), data.size());
  return data;
}

// The baselines the coding figures are set against: a plain copy of a block, as any output of
// it must be made. The writing benchmark codes a block the round has just put in the cache and
// the reading one a different stored block each round, from memory: each is set against the
// copy that reads as it does.
void BM_CopyBlock(benchmark::State& state, bool from_memory) {
  std::vector<uint8_t> data = sample(false, from_memory ? kBlocks : 1);
  std::vector<uint8_t> out(kBlock);
  size_t round = 0;
  for (auto _ : state) {
    size_t block = from_memory ? round++ % kBlocks : 0;
    std::memcpy(out.data(), data.data() + block * kBlock, kBlock);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kBlock);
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

// The transform and the line-feed rule under the key the argument gives.
void BM_WriteEncodedForm(benchmark::State& state, bool text_like) {
  const std::vector<uint8_t> plain = sample(text_like, kBlocks);
  const uint8_t key = static_cast<uint8_t>(state.range(0));
  std::vector<uint8_t> scratch(kBlock);
  std::vector<uint8_t> out(2 * kBlock);
  size_t round = 0;
  for (auto _ : state) {
    // The plaintext is transformed in place, so every round starts from a fresh copy of it.
    state.PauseTiming();
    std::memcpy(scratch.data(), plain.data() + round++ % kBlocks * kBlock, kBlock);
    state.ResumeTiming();
    benchmark::DoNotOptimize(cipher::encode_stored(scratch.data(), kBlock, key, out.data()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kBlock);
}

void BM_ReadEncodedForm(benchmark::State& state, bool text_like) {
  std::vector<uint8_t> plain = sample(text_like, kBlocks);
  const uint8_t key = static_cast<uint8_t>(state.range(0));
  std::vector<std::vector<uint8_t>> stored(kBlocks, std::vector<uint8_t>(2 * kBlock));
  for (size_t b = 0; b < kBlocks; ++b) {
    stored[b].resize(
        cipher::encode_stored(plain.data() + b * kBlock, kBlock, key, stored[b].data()));
  }
  std::vector<uint8_t> out(2 * kBlock + 1);
  size_t round = 0;
  for (auto _ : state) {
    const std::vector<uint8_t>& block = stored[round++ % kBlocks];
    cipher::EncodedReader reader;
    benchmark::DoNotOptimize(reader.decode(block.data(), block.size(), key, out.data()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kBlock);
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

// The console's report, and after it the worst and the best key of each coding benchmark,
// each as a ratio to the plain copy of the same run.
class KeySummary : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      std::string name = run.benchmark_name();
      // Every coding benchmark and the copy work a block a round; rates by the clock on the wall.
      double rate = run.real_accumulated_time > 0
                        ? static_cast<double>(run.iterations) * static_cast<double>(kBlock) /
                              run.real_accumulated_time
                        : 0;
      if (name == "BM_CopyBlock/cache") cached_copy_rate_ = rate;
      if (name == "BM_CopyBlock/memory") memory_copy_rate_ = rate;
      size_t key_at = name.find("/key:");
      if (key_at == std::string::npos) continue;
      Extremes& e = by_work_[name.substr(0, key_at)];
      int key = std::atoi(name.c_str() + key_at + 5);
      if (e.worst_key == 0 || rate < e.worst_rate) e = {key, rate, e.best_key, e.best_rate};
      if (e.best_key == 0 || rate > e.best_rate) e = {e.worst_key, e.worst_rate, key, rate};
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    if (cached_copy_rate_ <= 0 || memory_copy_rate_ <= 0 || by_work_.empty()) return;
    std::printf(
        "\n| in memory, one core | worst key | GB/s | time / copy's | best key | GB/s | "
        "time / copy's |\n|---|---|---|---|---|---|---|\n");
    std::printf("| plain copy of a block in the cache | | %.1f | 1.00 | | | |\n",
                cached_copy_rate_ / 1e9);
    std::printf("| plain copy of a block from memory | | %.1f | 1.00 | | | |\n",
                memory_copy_rate_ / 1e9);
    for (const auto& [work, e] : by_work_) {
      // Reading goes through a different block each round, as the copy from memory does.
      bool reads_memory = work.rfind("BM_ReadEncodedForm", 0) == 0;
      double copy_rate = reads_memory ? memory_copy_rate_ : cached_copy_rate_;
      std::printf("| %s (against the copy %s) | %d | %.1f | %.2f | %d | %.1f | %.2f |\n",
                  work.c_str(), reads_memory ? "from memory" : "in the cache", e.worst_key,
                  e.worst_rate / 1e9, copy_rate / e.worst_rate, e.best_key, e.best_rate / 1e9,
                  copy_rate / e.best_rate);
    }
  }

 private:
  struct Extremes {
    int worst_key = 0;
    double worst_rate = 0;
    int best_key = 0;
    double best_rate = 0;
  };
  double cached_copy_rate_ = 0;
  double memory_copy_rate_ = 0;
  std::map<std::string, Extremes> by_work_;
};

// `--key N` before the library's own arguments codes under that key alone; else every key.
std::vector<int64_t> keys_asked(int& argc, char** argv) {
  std::vector<int64_t> keys;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--key") == 0 && i + 1 < argc) {
      keys.push_back(std::clamp<int64_t>(std::atoi(argv[++i]), 1, cipher::kPasswordField));
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  if (keys.empty()) {
    for (int64_t key = 1; key <= static_cast<int64_t>(cipher::kPasswordField); ++key) {
      keys.push_back(key);
    }
  }
  return keys;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int64_t> keys = keys_asked(argc, argv);
  benchmark::RegisterBenchmark("BM_CopyBlock/cache", BM_CopyBlock, false);
  benchmark::RegisterBenchmark("BM_CopyBlock/memory", BM_CopyBlock, true);
  benchmark::RegisterBenchmark("BM_EncodeBlock", BM_EncodeBlock);
  benchmark::RegisterBenchmark("BM_DecodeBlock", BM_DecodeBlock);
  for (const char* kind : {"random", "text"}) {
    bool text_like = std::strcmp(kind, "text") == 0;
    for (int64_t key : keys) {
      benchmark::RegisterBenchmark(("BM_WriteEncodedForm/" + std::string(kind)).c_str(),
                                   BM_WriteEncodedForm, text_like)
          ->ArgName("key")
          ->Arg(key);
      benchmark::RegisterBenchmark(("BM_ReadEncodedForm/" + std::string(kind)).c_str(),
                                   BM_ReadEncodedForm, text_like)
          ->ArgName("key")
          ->Arg(key);
    }
  }
  benchmark::RegisterBenchmark("BM_KeyStreamStringsAByteAtATime", BM_KeyStreamStringsAByteAtATime)
      ->ArgName("string_kib")
      ->Arg(4)
      ->Arg(1024)
      ->Arg(10240);
  benchmark::RegisterBenchmark("BM_KeyStreamLengthRatio", BM_KeyStreamLengthRatio)->Iterations(3);
  benchmark::Initialize(&argc, argv);
  KeySummary reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
