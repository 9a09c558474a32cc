// The benchmarks' command line: a size in MiB, `--pairs N`, `--folder DIR` and `--key N` (the
// password's length, 1 to 19; every one of them when not given).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

struct BenchArguments {
  uint64_t size_mib = 0;
  int pairs = 5;
  std::string folder = "bench-data";
  std::vector<uint8_t> keys;
};

// The lengths a password may have: the dialogues' field takes 1 to 19 characters.
inline std::vector<uint8_t> every_key() {
  std::vector<uint8_t> keys;
  for (uint8_t key = 1; key <= 19; ++key) keys.push_back(key);
  return keys;
}

inline BenchArguments parse_bench_arguments(int argc, char** argv, uint64_t default_mib) {
  BenchArguments parsed;
  parsed.size_mib = default_mib;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--pairs" && i + 1 < argc) {
      parsed.pairs = std::max(std::atoi(argv[++i]), 1);
    } else if (arg == "--folder" && i + 1 < argc) {
      parsed.folder = argv[++i];
    } else if (arg == "--key" && i + 1 < argc) {
      parsed.keys.push_back(static_cast<uint8_t>(std::clamp(std::atoi(argv[++i]), 1, 19)));
    } else {
      parsed.size_mib = std::strtoull(arg.c_str(), nullptr, 10);
    }
  }
  if (parsed.keys.empty()) parsed.keys = every_key();
  return parsed;
}
