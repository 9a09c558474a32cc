// Decoding a text file onto the screen, against `cat` of the same plaintext, both into an 80x25
// pseudo-terminal drained by the same raw reader (no terminal emulator behind it).
//
//   screen_bench [SIZE_MIB] [--pairs N] [--folder DIR] [--key N]
//       24 MiB, 5 pairs and every key from 1 to 19 by default; the key is the password's length
//
// The program is driven through its menu (2, the file, the password, 2) and timed from the
// Enter that chooses the screen to the last byte of the decoded text; `cat` from its start to
// its last byte. The text ends with a line of its own, so its arrival is seen in the stream;
// the reader then waits for a quiet spell and keeps the time of the last byte read.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "arguments.h"
#include "cipher/file_coding.h"
#include "cipher/transform.h"
#include "coding_files.h"
#include "files/files.h"

namespace {

constexpr const char* kEndLine = "FINE DEL TESTO 7431";
constexpr int kQuietMs = 500;
constexpr int kPromptTimeoutMs = 20000;
constexpr int kOutputTimeoutMs = 600000;

double now_seconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "screen_bench: %s\n", what.c_str());
  std::exit(1);
}

// Italian words, some with accented letters in UTF-8, in lines of 4 to 14 words.
void make_text(const std::string& path, uint64_t size) {
  static const std::vector<std::string> words = {
      "il",         "la",        "di",          "che",        "non",        "per",
      "una",        "sono",      "questo",      "tempo",      "casa",       "mare",
      "strada",     "sempre",    "domani",      "sera",       "amici",      "programma",
      "file",       "parola",    "notte",       "piano",      "finestra",   "montagna",
      "bicicletta", "pane",      "perch\u00e9", "citt\u00e0", "caff\u00e8", "pi\u00f9",
      "gi\u00e0",   "cos\u00ec", "luned\u00ec", "virt\u00f9", "perci\u00f2"};
  std::mt19937 random(42);
  std::string text;
  text.reserve(size + 256);
  while (text.size() < size) {
    int count = 4 + static_cast<int>(random() % 11);
    for (int i = 0; i < count; ++i) {
      if (i > 0) text += ' ';
      text += words[random() % words.size()];
    }
    text += '\n';
  }
  text += kEndLine;
  text += '\n';
  std::ofstream(path, std::ios::binary) << text;
}

// A password of `key` characters.
std::string password_of(uint8_t key) {
  return std::string(key, 'k');
}

void encode(const std::string& plain, const std::string& coded, uint8_t key) {
  process::PlainWaiter waiter;
  files::InputFile in(waiter);
  files::OutputFile out(waiter);
  if (std::string failed = open_for_coding(in, plain, out, coded); !failed.empty()) fail(failed);
  if (!cipher::encode_to_file(in, out, cipher::length_key(password_of(key)), nullptr).ok()) {
    fail("cannot encode " + plain);
  }
}

// A child in a new 80x25 pseudo-terminal of its own; the parent keeps the master side.
struct PtyChild {
  int master = -1;
  pid_t pid = -1;
};

PtyChild spawn(const std::string& folder, const char* path, const char* argument) {
  int slave;
  PtyChild child;
  winsize size = {25, 80, 0, 0};
  if (openpty(&child.master, &slave, nullptr, nullptr, &size) != 0) fail("openpty");
  child.pid = fork();
  if (child.pid == 0) {
    close(child.master);
    if (login_tty(slave) != 0 || chdir(folder.c_str()) != 0) _exit(126);
    setenv("TERM", "xterm-256color", 1);  // the program refuses a terminal it cannot drive
    execl(path, path, argument, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(slave);
  return child;
}

void finish(PtyChild& child) {
  kill(child.pid, SIGKILL);
  waitpid(child.pid, nullptr, 0);
  close(child.master);
}

// The raw reader both runs share: it drains the master and remembers what it needs to stop.
class Drain {
 public:
  explicit Drain(int master) : master_(master) {}

  // Reads until `text` has arrived since the last call; false on a timeout or the end.
  bool until(std::string_view text, int timeout_ms) {
    double deadline = now_seconds() + timeout_ms / 1000.0;
    while (window_.find(text) == std::string::npos) {
      int left = static_cast<int>((deadline - now_seconds()) * 1000);
      if (left <= 0 || !read_some(left)) return false;
    }
    window_.clear();
    return true;
  }

  // Reads until nothing comes for `quiet_ms`; the time of the last byte read.
  double until_quiet(int quiet_ms) {
    while (read_some(quiet_ms)) {
    }
    return last_byte_;
  }

  uint64_t received() const { return received_; }

 private:
  bool read_some(int timeout_ms) {
    pollfd fd = {master_, POLLIN, 0};
    if (poll(&fd, 1, timeout_ms) <= 0) return false;
    ssize_t n = read(master_, buffer_, sizeof buffer_);
    if (n <= 0) return false;  // EIO once the child has closed the terminal
    last_byte_ = now_seconds();
    received_ += static_cast<uint64_t>(n);
    // Only the tail is searched, so a long output is not scanned over and over.
    window_.append(buffer_, static_cast<size_t>(n));
    if (window_.size() > kKeep) window_.erase(0, window_.size() - kKeep);
    return true;
  }

  static constexpr size_t kKeep = 4096;
  int master_;
  char buffer_[65536];
  std::string window_;
  double last_byte_ = 0;
  uint64_t received_ = 0;
};

void type(int master, std::string_view keys) {
  if (write(master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
    fail("cannot type into the terminal");
  }
}

struct Timing {
  double seconds;
  uint64_t bytes;
};

Timing program_run(const std::string& folder, const std::string& coded_name, uint8_t key) {
  PtyChild child = spawn(folder, MARROW_PROGRAM, nullptr);
  Drain drain(child.master);
  auto answer = [&](const char* prompt, const std::string& keys) {
    if (!drain.until(prompt, kPromptTimeoutMs)) fail(std::string("no prompt: ") + prompt);
    type(child.master, keys);
  };
  answer("Scrivi il numero :", "2\r");
  answer("codificazione: ", coded_name + "\r");
  answer("password : ", password_of(key) + "\r");
  answer("qua(2): ", "2");
  uint64_t before = drain.received();
  double start = now_seconds();
  type(child.master, "\r");
  if (!drain.until(kEndLine, kOutputTimeoutMs)) fail("the decoded text did not all arrive");
  double end = drain.until_quiet(kQuietMs);
  Timing timing{end - start, drain.received() - before};
  finish(child);
  return timing;
}

Timing cat_run(const std::string& folder, const std::string& plain_name) {
  double start = now_seconds();
  PtyChild child = spawn(folder, "/bin/cat", plain_name.c_str());
  Drain drain(child.master);
  if (!drain.until(kEndLine, kOutputTimeoutMs)) fail("cat's output did not all arrive");
  double end = drain.until_quiet(kQuietMs);
  Timing timing{end - start, drain.received()};
  finish(child);
  return timing;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The median of the pairs' ratios under one key, each pair's figures printed.
double run_key(const std::string& folder, const std::string& plain, const std::string& coded,
               uint8_t key, int pairs) {
  encode(folder + "/" + plain, folder + "/" + coded, key);
  std::vector<double> program, cat, ratios;
  for (int i = 0; i < pairs; ++i) {
    // Which of the two goes first alternates, so neither gains from its place.
    Timing p{}, c{};
    if (i % 2 == 0) {
      p = program_run(folder, coded, key);
      c = cat_run(folder, plain);
    } else {
      c = cat_run(folder, plain);
      p = program_run(folder, coded, key);
    }
    program.push_back(p.seconds);
    cat.push_back(c.seconds);
    ratios.push_back(p.seconds / c.seconds);
    std::printf(
        "  key %d, pair %d: program %.3f s (%.1f MB read), cat %.3f s (%.1f MB read), %.3f\n", key,
        i + 1, p.seconds, static_cast<double>(p.bytes) / 1e6, c.seconds,
        static_cast<double>(c.bytes) / 1e6, ratios.back());
  }
  std::printf("key %d: program %.3f s, cat %.3f s, ratio %.3f (median of the pairs' ratios %.3f)\n",
              key, median(program), median(cat), median(program) / median(cat), median(ratios));
  std::fflush(stdout);
  unlink((folder + "/" + coded).c_str());
  return median(ratios);
}

int run(uint64_t size, const BenchArguments& arguments) {
  const std::string& folder = arguments.folder;
  mkdir(folder.c_str(), 0755);
  const std::string plain = "screen.plain";
  const std::string coded = "screen.cod";
  make_text(folder + "/" + plain, size);
  std::printf(
      "Text of %.1f MiB decoded onto an 80x25 pseudo-terminal, against cat of the "
      "plaintext; median of %d pairs under each of %zu keys\n",
      static_cast<double>(size) / 1048576.0, arguments.pairs, arguments.keys.size());
  std::vector<std::pair<double, uint8_t>> by_ratio;
  for (uint8_t key : arguments.keys) {
    by_ratio.push_back({run_key(folder, plain, coded, key, arguments.pairs), key});
  }
  std::sort(by_ratio.begin(), by_ratio.end());
  std::printf("worst key %d: %.3f; best key %d: %.3f (medians of the pairs' ratios)\n",
              by_ratio.back().second, by_ratio.back().first, by_ratio.front().second,
              by_ratio.front().first);
  unlink((folder + "/" + plain).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  BenchArguments arguments = parse_bench_arguments(argc, argv, 24);
  signal(SIGPIPE, SIG_IGN);
  return run(arguments.size_mib << 20, arguments);
}
