// Whole-file encoding and decoding through the same functions the dialogues call, against a
// plain copy of the same file measured in the same run; CPU, memory, instructions per byte and
// start-up time beside it.
//
//   file_bench [SIZE_MIB] [--pairs N] [--folder DIR]   the table (1024 MiB and 5 pairs by default)
//   file_bench --run encode|decode|copy IN OUT          one run, measured from outside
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
#include <random>
#include <string>
#include <vector>

#include "arguments.h"
#include "cipher/file_coding.h"
#include "coding_files.h"
#include "files/files.h"

namespace {

constexpr size_t kBlock = 1 << 20;
constexpr uint8_t kKey = 7;
const char* self_path = nullptr;

double now_seconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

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
  if (fsync(out) != 0) fail("copy fsync");
  close(out);
  close(in);
}

void program_run(const std::string& mode, const std::string& from, const std::string& to) {
  if (mode == "copy") return plain_copy(from, to);
  process::PlainWaiter waiter;
  files::InputFile in(waiter);
  files::OutputFile out(waiter);
  if (std::string failed = open_for_coding(in, from, out, to); !failed.empty()) fail(failed);
  process::Outcome done = mode == "encode" ? cipher::encode_to_file(in, out, kKey, nullptr)
                                           : cipher::decode_to_file(in, out, kKey, nullptr);
  if (!done.ok()) {
    errno = done.error();
    fail(mode + " (" + done.step() + ")");
  }
}

void make_file(const std::string& path, uint64_t size, bool text_like) {
  std::mt19937_64 random(text_like ? 2 : 1);
  std::vector<char> block(kBlock);
  std::ofstream out(path, std::ios::binary);
  for (uint64_t done = 0; done < size;) {
    for (size_t i = 0; i < block.size(); ++i) {
      uint64_t r = random();
      block[i] =
          text_like ? (r % 60 == 0 ? '\n' : static_cast<char>(' ' + r % 95)) : static_cast<char>(r);
    }
    size_t n = static_cast<size_t>(std::min<uint64_t>(block.size(), size - done));
    out.write(block.data(), static_cast<std::streamsize>(n));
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
    if (fa.gcount() != fb.gcount()) return false;
    if (std::memcmp(ba.data(), bb.data(), static_cast<size_t>(fa.gcount())) != 0) return false;
    if (fa.gcount() == 0) return true;
  }
}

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
  long peak_kib;
};

// One run in a process of its own, so its CPU time and peak memory are its alone.
ChildUsage measured_run(const std::string& mode, const std::string& from, const std::string& to) {
  unlink(to.c_str());
  pid_t pid = fork();
  if (pid == 0) {
    execl(self_path, self_path, "--run", mode.c_str(), from.c_str(), to.c_str(), nullptr);
    _exit(127);
  }
  int status;
  rusage usage;
  wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail("measured run");
  return {static_cast<double>(usage.ru_utime.tv_sec) +
              static_cast<double>(usage.ru_utime.tv_usec) * 1e-6,
          usage.ru_maxrss};
}

// CPU time is sampled by the kernel and the machine is shared: the median of a few runs.
ChildUsage median_run(const std::string& mode, const std::string& from, const std::string& to) {
  std::vector<double> user;
  std::vector<double> peak;
  for (int i = 0; i < 3; ++i) {
    ChildUsage usage = measured_run(mode, from, to);
    user.push_back(usage.user_seconds);
    peak.push_back(static_cast<double>(usage.peak_kib));
  }
  return {median(user), static_cast<long>(median(peak))};
}

// Instructions counted by callgrind for one run, or -1 without valgrind.
double counted_instructions(const std::string& mode, const std::string& from, const std::string& to,
                            const std::string& folder) {
  unlink(to.c_str());
  std::string out = folder + "/callgrind.out";
  std::string command = "valgrind --tool=callgrind --callgrind-out-file=" + out + " " + self_path +
                        " --run " + mode + " " + from + " " + to + " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return -1;
  std::ifstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("summary:", 0) == 0 || line.rfind("totals:", 0) == 0) {
      unlink(out.c_str());
      return std::atof(line.substr(line.find(':') + 1).c_str());
    }
  }
  return -1;
}

// Time from starting a program in a fresh pseudo-terminal to its first output, or its end.
double start_up_seconds(const char* path, bool until_output) {
  int master, slave;
  winsize size = {25, 80, 0, 0};
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) fail("openpty");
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
    poll(&fd, 1, 5000);
    elapsed = now_seconds() - start;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  } else {
    waitpid(pid, nullptr, 0);
    elapsed = now_seconds() - start;
  }
  close(master);
  return elapsed;
}

struct Row {
  std::string name;
  double program_s, baseline_s, gb_per_s;
};

void compare(const std::string& mode, const std::string& from, const std::string& to,
             const std::string& folder, int pairs, std::vector<Row>& rows, const char* label) {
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
        program.push_back(timed([&] { program_run(mode, from, to); }));
      }
    }
    ratios.push_back(program.back() / baseline.back());
  }
  unlink(copy.c_str());
  struct stat info;
  stat(from.c_str(), &info);
  double p = median(program);
  rows.push_back({label, p, median(baseline), static_cast<double>(info.st_size) / p / 1e9});
  std::printf("  %-24s program %.3f s, baseline %.3f s, ratio of pairs %.3f\n", label, p,
              median(baseline), median(ratios));
}

int table(uint64_t size, int pairs, const std::string& folder) {
  mkdir(folder.c_str(), 0755);
  std::vector<Row> rows;
  bool round_trips = true;
  std::printf("Files of %.0f MiB in %s, median of %d pairs (program and baseline copy)\n",
              static_cast<double>(size) / 1048576.0, folder.c_str(), pairs);
  for (bool text_like : {false, true}) {
    const char* kind = text_like ? "text" : "random";
    std::string plain = folder + "/" + kind + ".plain";
    std::string coded = folder + "/" + kind + ".coded";
    std::string back = folder + "/" + kind + ".back";
    make_file(plain, size, text_like);
    compare("encode", plain, coded, folder, pairs, rows, (std::string("encode ") + kind).c_str());
    compare("decode", coded, back, folder, pairs, rows, (std::string("decode ") + kind).c_str());
    bool same = same_content(plain, back);
    round_trips = round_trips && same;
    std::printf("  round trip of the %s file: %s\n", kind, same ? "identical" : "DIFFERENT");
    unlink(coded.c_str());
    unlink(back.c_str());
    if (text_like) unlink(plain.c_str());
  }
  std::string plain = folder + "/random.plain";
  std::string small = folder + "/small.plain";
  std::string out = folder + "/measured.out";
  make_file(small, 1 << 20, false);
  ChildUsage big_encode = median_run("encode", plain, out);
  ChildUsage big_decode = median_run("decode", out, folder + "/measured.back");
  ChildUsage small_encode = median_run("encode", small, out);
  double gib = static_cast<double>(size) / 1073741824.0;

  std::string counted = folder + "/counted.plain";
  std::string empty = folder + "/empty.plain";
  const uint64_t counted_size = 64 << 20;
  make_file(counted, counted_size, true);
  make_file(empty, 0, false);
  double encode_ir = counted_instructions("encode", counted, out, folder) -
                     counted_instructions("encode", empty, out, folder);
  counted_instructions("encode", counted, folder + "/counted.coded", folder);
  double decode_ir = counted_instructions("decode", folder + "/counted.coded", out, folder) -
                     counted_instructions("encode", empty, out, folder);

  std::vector<double> ours, truth;
  for (int i = 0; i < 21; ++i) {
    ours.push_back(start_up_seconds(MARROW_PROGRAM, true));
    truth.push_back(start_up_seconds("/bin/true", false));
  }

  std::printf("\n| work | program s | baseline s | ratio | GB/s |\n|---|---|---|---|---|\n");
  for (const Row& r : rows) {
    std::printf("| %s | %.3f | %.3f | %.3f | %.2f |\n", r.name.c_str(), r.program_s, r.baseline_s,
                r.program_s / r.baseline_s, r.gb_per_s);
  }
  std::printf("\n| measure | value |\n|---|---|\n");
  std::printf("| user CPU, encode | %.3f s/GiB |\n", big_encode.user_seconds / gib);
  std::printf("| user CPU, decode | %.3f s/GiB |\n", big_decode.user_seconds / gib);
  std::printf("| peak memory, encode of %.0f MiB | %ld KiB |\n",
              static_cast<double>(size) / 1048576.0, big_encode.peak_kib);
  std::printf("| peak memory, decode of %.0f MiB | %ld KiB |\n",
              static_cast<double>(size) / 1048576.0, big_decode.peak_kib);
  std::printf("| peak memory, encode of 1 MiB | %ld KiB |\n", small_encode.peak_kib);
  if (encode_ir > 0 && decode_ir > 0) {
    std::printf("| instructions per byte, encode (callgrind, text) | %.2f |\n",
                encode_ir / counted_size);
    std::printf("| instructions per byte, decode (callgrind, text) | %.2f |\n",
                decode_ir / counted_size);
  } else {
    std::printf("| instructions per byte | valgrind not found |\n");
  }
  std::printf("| start-up to the first frame | %.2f ms |\n", median(ours) * 1000);
  std::printf("| start-up of /bin/true | %.2f ms |\n", median(truth) * 1000);
  std::printf("| start-up ratio | %.2f |\n", median(ours) / median(truth));
  std::printf("| round trips | %s |\n", round_trips ? "identical" : "DIFFERENT");
  for (const char* name : {"random.plain", "small.plain", "measured.out", "measured.back",
                           "counted.plain", "counted.coded", "empty.plain"}) {
    unlink((folder + "/" + name).c_str());
  }
  return round_trips ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  self_path = argv[0];
  if (argc == 5 && std::string(argv[1]) == "--run") {
    program_run(argv[2], argv[3], argv[4]);
    return 0;
  }
  BenchArguments arguments = parse_bench_arguments(argc, argv, 1024);
  return table(arguments.size_mib << 20, arguments.pairs, arguments.folder);
}
