// The benchmarks' command line: a size in MiB, `--pairs N` and `--folder DIR`.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

// Starts from the defaults and the caller's size, then walks argv once, so a later argument
// overrides an earlier one of its kind.
struct BenchArguments {
  uint64_t size_mib;
  int pairs = 5;
  std::string folder = "bench-data";
};

inline BenchArguments parse_bench_arguments(int argc, char** argv, uint64_t default_mib) {
  BenchArguments parsed{default_mib};
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--pairs" && i + 1 < argc) {
      // At least one pair, so a median over the pairs has a value: `--pairs 0` gives 1.
      parsed.pairs = std::max(std::atoi(argv[++i]), 1);
    } else if (arg == "--folder" && i + 1 < argc) {
      parsed.folder = argv[++i];
    } else {
      parsed.size_mib = std::strtoull(arg.c_str(), nullptr, 10);
    }
  }
  return parsed;
}
