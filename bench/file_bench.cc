// Whole-file encoding and decoding through the same functions the dialogues call, under every
// key, against a plain copy of the same file measured in the same run; CPU, memory,
// instructions per byte and start-up time beside it.
//
//   file_bench [SIZE_MIB] [--pairs N] [--folder DIR] [--key N]
//       the tables (1024 MiB, 5 pairs and every key from 1 to 19 by default)
//   file_bench --run encode|decode|copy IN OUT KEY   one run, measured from outside
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "arguments.h"
#include "cipher/file_coding.h"
#include "coding_files.h"
#include "files/files.h"
#include "sample_bytes.h"

namespace {

constexpr size_t kBlock = 1 << 20;
// Set first thing in `main`; `measured_run` and `counted_instructions` start this path again for
// their child runs.
const char* self_path = nullptr;

// The monotonic clock is not moved by changes to the time of day; only the difference between two
// readings has a meaning.
double now_seconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The message ends with the text for the current errno, so a caller that holds an error code of
// its own has to store it there first.
[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "file_bench: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

// The baseline: what any program must do to write the same amount into a new, synced file.
void plain_copy(const std::string& from, const std::string& to) {
  int in = open(from.c_str(), O_RDONLY);
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0) fail("copy");
  std::unique_ptr<char[]> block(new char[kBlock]);
  for (ssize_t n; (n = read(in, block.get(), kBlock)) > 0;) {
    if (write(out, block.get(), static_cast<size_t>(n)) != n) fail("copy write");
  }
  // The sync is part of the timed work: without it the copy could end with its data still in the
  // page cache.
  if (fsync(out) != 0) fail("copy fsync");
  close(out);
  close(in);
}

void program_run(const std::string& mode, const std::string& from, const std::string& to,
                 uint8_t key) {
  if (mode == "copy") return plain_copy(from, to);
  process::PlainWaiter waiter;
  files::InputFile in(waiter);
  files::OutputFile out(waiter);
  if (std::string failed = open_for_coding(in, from, out, to); !failed.empty()) fail(failed);
  process::Outcome done = mode == "encode" ? cipher::encode_to_file(in, out, key, nullptr)
                                           : cipher::decode_to_file(in, out, key, nullptr);
  if (!done.ok()) {
    errno = done.error();
    fail(mode + " (" + std::string(done.step()) + ")");
  }
}

void make_file(const std::string& path, uint64_t size, bool text_like) {
  bench_support::SampleBytes sample(text_like);
  std::vector<uint8_t> block(kBlock);
  std::ofstream out(path, std::ios::binary);
  for (uint64_t done = 0; done < size;) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(block.size(), size - done));
    sample.fill(block.data(), n);
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
    done += n;
  }
  out.close();
  sync();  // its write-back must not run into the timed work
}

bool same_content(const std::string& a, const std::string& b) {
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  std::vector<char> ba(kBlock), bb(kBlock);
  for (;;) {
    fa.read(ba.data(), kBlock);
    fb.read(bb.data(), kBlock);
    // A short read happens only at the end, so unequal counts mean unequal lengths. Two equal
    // files of 1.5 MiB give counts of 1 MiB, 0.5 MiB and then 0, which ends the loop.
    if (fa.gcount() != fb.gcount()) return false;
    if (std::memcmp(ba.data(), bb.data(), static_cast<size_t>(fa.gcount())) != 0) return false;
    if (fa.gcount() == 0) return true;
  }
}

// Sorts its own copy, so the caller's list keeps its order. The list must not be empty; an even
// count gives the mean of the middle two, so 1, 2, 3, 10 gives 2.5.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Each timed run starts with nothing left to write back from the one before it.
double timed(const std::function<void()>& work) {
  sync();
  double start = now_seconds();
  work();
  return now_seconds() - start;
}

struct ChildUsage {
  double user_seconds;
  double cpu_seconds;  // user and system
  long peak_kib;
};

// One run in a process of its own, so its CPU time and peak memory are its alone.
ChildUsage measured_run(const std::string& mode, const std::string& from, const std::string& to,
                        uint8_t key) {
  unlink(to.c_str());
  std::string key_text = std::to_string(key);
  pid_t pid = fork();
  if (pid == 0) {
    execl(self_path, self_path, "--run", mode.c_str(), from.c_str(), to.c_str(), key_text.c_str(),
          nullptr);
    _exit(127);
  }
  int status;
  rusage usage;
  wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail("measured run");
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
  };
  return {seconds(usage.ru_utime), seconds(usage.ru_utime) + seconds(usage.ru_stime),
          usage.ru_maxrss};
}

// CPU time is sampled by the kernel and the machine is shared: the median of a few runs.
ChildUsage median_run(const std::string& mode, const std::string& from, const std::string& to,
                      uint8_t key) {
  std::vector<double> user;
  std::vector<double> cpu;
  std::vector<double> peak;
  for (int i = 0; i < 3; ++i) {
    ChildUsage usage = measured_run(mode, from, to, key);
    user.push_back(usage.user_seconds);
    cpu.push_back(usage.cpu_seconds);
    peak.push_back(static_cast<double>(usage.peak_kib));
  }
  return {median(user), median(cpu), static_cast<long>(median(peak))};
}

// What callgrind counted for one run: every instruction of the process in user space (the
// kernel's copies of read and write are not seen at all), and of those the C library's copy
// functions', where callgrind counts each byte a `rep movsb` moves as one instruction.
struct Counted {
  double all = -1;
  double library_copies = 0;
};

double leading_number(const std::string& line) {
  std::string digits;
  for (char c : line) {
    if (c >= '0' && c <= '9') {
      digits += c;
    } else if (c != ',' && c != ' ') {
      break;
    }
  }
  return digits.empty() ? 0 : std::atof(digits.c_str());
}

Counted counted_instructions(const std::string& mode, const std::string& from,
                             const std::string& to, uint8_t key, const std::string& folder) {
  unlink(to.c_str());
  Counted counted;
  std::string out = folder + "/callgrind.out";
  std::string command = "valgrind --tool=callgrind --callgrind-out-file=" + out + " " + self_path +
                        " --run " + mode + " " + from + " " + to + " " + std::to_string(key) +
                        " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return counted;
  std::string annotate =
      "callgrind_annotate --inclusive=no --threshold=100 " + out + " 2>/dev/null";
  FILE* listing = popen(annotate.c_str(), "r");
  if (listing == nullptr) return counted;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, listing) != nullptr) {
    std::string line = buffer;
    if (line.find("PROGRAM TOTALS") != std::string::npos) {
      counted.all = leading_number(line);
    } else if (line.find("libc.so") != std::string::npos &&
               (line.find("memmove") != std::string::npos ||
                line.find("memcpy") != std::string::npos)) {
      counted.library_copies += leading_number(line);
    }
  }
  pclose(listing);
  unlink(out.c_str());
  return counted;
}

// Time from starting a program in a fresh pseudo-terminal to its first output, or its end.
double start_up_seconds(const char* path, bool until_output) {
  int master, slave;
  winsize size = {25, 80, 0, 0};
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) fail("openpty");
  // The clock starts before the fork, so both kinds of measurement include creating the process
  // and the exec.
  double start = now_seconds();
  pid_t pid = fork();
  if (pid == 0) {
    close(master);
    login_tty(slave);
    setenv("TERM", "xterm-256color", 1);  // the program refuses a terminal it cannot drive
    execl(path, path, nullptr);
    _exit(127);
  }
  close(slave);
  double elapsed;
  if (until_output) {
    pollfd fd = {master, POLLIN, 0};
    // Waits at most 5 seconds, so a program that stays silent counts as about 5 seconds rather
    // than hanging the benchmark.
    poll(&fd, 1, 5000);
    elapsed = now_seconds() - start;
    // The time is already taken, so ending the program and reaping it do not count.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  } else {
    waitpid(pid, nullptr, 0);
    elapsed = now_seconds() - start;
  }
  close(master);
  return elapsed;
}

// One key's figure for one work: the medians of the pairs, and the median of their ratios.
struct KeyFigure {
  uint8_t key;
  double program_s, baseline_s, ratio;
};

KeyFigure compare(const std::string& mode, const std::string& from, const std::string& to,
                  uint8_t key, const std::string& folder, int pairs) {
  std::vector<double> program, baseline, ratios;
  std::string copy = folder + "/baseline.out";
  for (int i = 0; i < pairs; ++i) {
    // Which of the two goes first alternates, so neither gains from its place.
    for (int turn = 0; turn < 2; ++turn) {
      unlink(copy.c_str());
      unlink(to.c_str());
      if ((turn + i) % 2 == 0) {
        baseline.push_back(timed([&] { plain_copy(from, copy); }));
      } else {
        program.push_back(timed([&] { program_run(mode, from, to, key); }));
      }
    }
    ratios.push_back(program.back() / baseline.back());
  }
  unlink(copy.c_str());
  return {key, median(program), median(baseline), median(ratios)};
}

// Every key's figures for one work, the worst (the highest ratio) first once sorted.
struct Work {
  std::string name;
  std::vector<KeyFigure> keys;
  const KeyFigure& worst() const {
    return *std::max_element(keys.begin(), keys.end(), [](const KeyFigure& a, const KeyFigure& b) {
      return a.ratio < b.ratio;
    });
  }
  const KeyFigure& best() const {
    return *std::min_element(keys.begin(), keys.end(), [](const KeyFigure& a, const KeyFigure& b) {
      return a.ratio < b.ratio;
    });
  }
};

std::string path_of(const std::string& folder, const char* kind, const char* what) {
  return folder + "/" + kind + "." + what;
}

// The four works (encode and decode, random and text) under every key; false when a round
// trip differs.
bool time_every_key(uint64_t size, const BenchArguments& arguments, std::vector<Work>& works) {
  const std::string& folder = arguments.folder;
  bool round_trips = true;
  for (const char* kind : {"random", "text"}) {
    std::string plain = path_of(folder, kind, "plain");
    std::string coded = path_of(folder, kind, "coded");
    std::string back = path_of(folder, kind, "back");
    make_file(plain, size, std::strcmp(kind, "text") == 0);
    Work encode{std::string("encode ") + kind, {}};
    Work decode{std::string("decode ") + kind, {}};
    for (uint8_t key : arguments.keys) {
      encode.keys.push_back(compare("encode", plain, coded, key, folder, arguments.pairs));
      decode.keys.push_back(compare("decode", coded, back, key, folder, arguments.pairs));
      bool same = same_content(plain, back);
      round_trips = round_trips && same;
      std::printf(
          "  %-6s key %2d: encode %.3f (%.3f s / %.3f s), decode %.3f (%.3f s / %.3f s)%s\n", kind,
          key, encode.keys.back().ratio, encode.keys.back().program_s,
          encode.keys.back().baseline_s, decode.keys.back().ratio, decode.keys.back().program_s,
          decode.keys.back().baseline_s, same ? "" : ", round trip DIFFERENT");
      std::fflush(stdout);
    }
    unlink(coded.c_str());
    unlink(back.c_str());
    works.push_back(encode);
    works.push_back(decode);
  }
  return round_trips;
}

void print_works(const std::vector<Work>& works, uint64_t size) {
  std::printf(
      "\n| work | worst key | ratio | program s | baseline s | best key | ratio | GB/s, worst |\n"
      "|---|---|---|---|---|---|---|---|\n");
  for (const Work& w : works) {
    const KeyFigure& worst = w.worst();
    const KeyFigure& best = w.best();
    std::printf("| %s | %d | %.2f | %.3f | %.3f | %d | %.2f | %.2f |\n", w.name.c_str(), worst.key,
                worst.ratio, worst.program_s, worst.baseline_s, best.key, best.ratio,
                static_cast<double>(size) / worst.program_s / 1e9);
  }
}

// Instructions a byte under every key, encoding and decoding a text: the worst and best keys,
// all the process's user-space instructions and those without the C library's copies.
void print_instructions(const BenchArguments& arguments) {
  const std::string& folder = arguments.folder;
  const uint64_t size = 16 << 20;
  std::string text = folder + "/counted.plain";
  std::string coded = folder + "/counted.coded";
  std::string out = folder + "/counted.out";
  std::string empty = folder + "/empty.plain";
  make_file(text, size, true);
  make_file(empty, 0, false);
  Counted start = counted_instructions("encode", empty, out, 1, folder);
  if (start.all < 0) {
    std::printf("| instructions per byte | valgrind not found |\n");
    for (const std::string& name : {text, empty}) unlink(name.c_str());
    return;
  }
  struct PerByte {
    uint8_t key;
    double all, own;
  };
  std::vector<PerByte> encode, decode;
  auto per_byte = [&](uint8_t key, const Counted& c) {
    return PerByte{key, (c.all - start.all) / static_cast<double>(size),
                   (c.all - c.library_copies - (start.all - start.library_copies)) /
                       static_cast<double>(size)};
  };
  for (uint8_t key : arguments.keys) {
    encode.push_back(per_byte(key, counted_instructions("encode", text, coded, key, folder)));
    decode.push_back(per_byte(key, counted_instructions("decode", coded, out, key, folder)));
  }
  auto by_all = [](const PerByte& a, const PerByte& b) { return a.all < b.all; };
  for (const auto& [name, list] : {std::pair{"encode", encode}, std::pair{"decode", decode}}) {
    const PerByte& worst = *std::max_element(list.begin(), list.end(), by_all);
    const PerByte& best = *std::min_element(list.begin(), list.end(), by_all);
    std::printf(
        "| instructions per byte, %s text (callgrind), worst key %d / best key %d | %.2f / %.2f, "
        "ratio %.2f; without the C library's copies %.2f / %.2f |\n",
        name, worst.key, best.key, worst.all, best.all, worst.all / best.all, worst.own, best.own);
  }
  for (const std::string& name : {text, coded, out, empty}) unlink(name.c_str());
}

int table(uint64_t size, const BenchArguments& arguments) {
  const std::string& folder = arguments.folder;
  mkdir(folder.c_str(), 0755);
  std::printf(
      "Files of %.0f MiB in %s, median of %d pairs (program and baseline copy) under each of %zu "
      "keys\n",
      static_cast<double>(size) / 1048576.0, folder.c_str(), arguments.pairs,
      arguments.keys.size());
  std::vector<Work> works;
  bool round_trips = time_every_key(size, arguments, works);
  print_works(works, size);

  // CPU and memory under the key that made encoding text slowest.
  auto encode_text = std::find_if(works.begin(), works.end(),
                                  [](const Work& work) { return work.name == "encode text"; });
  uint8_t key = encode_text->worst().key;
  std::string plain = path_of(folder, "text", "plain");
  std::string small = folder + "/small.plain";
  std::string out = folder + "/measured.out";
  std::string back = folder + "/measured.back";
  make_file(small, 1 << 20, true);
  ChildUsage big_copy = median_run("copy", plain, out, key);
  ChildUsage big_encode = median_run("encode", plain, out, key);
  ChildUsage big_decode = median_run("decode", out, back, key);
  ChildUsage small_encode = median_run("encode", small, out, key);
  ChildUsage small_decode = median_run("decode", out, back, key);
  double gib = static_cast<double>(size) / 1073741824.0;

  std::vector<double> ours, truth;
  for (int i = 0; i < 21; ++i) {
    ours.push_back(start_up_seconds(MARROW_PROGRAM, true));
    truth.push_back(start_up_seconds("/bin/true", false));
  }

  std::printf("\n| measure (text, key %d) | value |\n|---|---|\n", key);
  std::printf("| user CPU, encode / decode | %.3f / %.3f s/GiB |\n", big_encode.user_seconds / gib,
              big_decode.user_seconds / gib);
  std::printf(
      "| CPU (user + system), encode / decode / the plain copy | %.3f / %.3f / %.3f s/GiB; "
      "ratio to the copy's %.2f / %.2f |\n",
      big_encode.cpu_seconds / gib, big_decode.cpu_seconds / gib, big_copy.cpu_seconds / gib,
      big_encode.cpu_seconds / big_copy.cpu_seconds, big_decode.cpu_seconds / big_copy.cpu_seconds);
  std::printf("| peak memory, encode / decode of %.0f MiB | %ld / %ld KiB |\n",
              static_cast<double>(size) / 1048576.0, big_encode.peak_kib, big_decode.peak_kib);
  std::printf("| peak memory, encode / decode of 1 MiB | %ld / %ld KiB |\n", small_encode.peak_kib,
              small_decode.peak_kib);
  std::printf(
      "| peak memory, the large run's to the 1 MiB run's, encode / decode | %.2f / %.2f |\n",
      static_cast<double>(big_encode.peak_kib) / static_cast<double>(small_encode.peak_kib),
      static_cast<double>(big_decode.peak_kib) / static_cast<double>(small_decode.peak_kib));
  print_instructions(arguments);
  std::printf("| start-up to the first frame | %.2f ms |\n", median(ours) * 1000);
  std::printf("| start-up of /bin/true | %.2f ms |\n", median(truth) * 1000);
  std::printf("| start-up ratio | %.2f |\n", median(ours) / median(truth));
  std::printf("| round trips | %s |\n", round_trips ? "identical" : "DIFFERENT");
  for (const std::string& name : {path_of(folder, "random", "plain"), plain, small, out, back}) {
    unlink(name.c_str());
  }
  return round_trips ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  self_path = argv[0];
  if (argc > 1 && std::string(argv[1]) == "--run") {
    if (argc != 6) {
      std::fprintf(stderr, "file_bench: --run encode|decode|copy IN OUT KEY\n");
      return 2;
    }
    program_run(argv[2], argv[3], argv[4], static_cast<uint8_t>(std::atoi(argv[5])));
    return 0;
  }
  BenchArguments arguments = parse_bench_arguments(argc, argv, 1024);
  return table(arguments.size_mib << 20, arguments);
}
