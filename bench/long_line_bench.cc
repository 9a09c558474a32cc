// One long line on standard input, redirected from a file, read as the encoder's text line reads
// it, and as a file name question reads the one long word it is (the part beyond the field is
// passed over), each against `cat` of the same file to /dev/null in the same run. Each is read
// twice: by the program's own reading code in a child of its own, and by the whole program in
// a pseudo-terminal, its answers coming from the file (the menu's 1, then the long word as the
// output's name; or a name, a password and 2, and the long line as the text), until the end of
// the file ends it. Each run is measured by the CPU time it used (user and system, as wait4
// reports it) and, for the children, by the clock (the program holds its title screen for 5
// seconds); the median of the pairs, the order within a pair alternating. The files are read
// once before, so every run finds them in the page cache.
//
//   long_line_bench [SIZE_MIB] [--pairs N] [--folder DIR]   (1024 MiB and 5 pairs by default;
//   no password is asked, so --key means nothing here)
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
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "arguments.h"
#include "cipher/answers.h"
#include "engine/input_rules.h"
#include "process/waiter.h"
#include "streams/byte_streams.h"

namespace {

constexpr size_t kBlock = 1 << 20;
// What follows the long line, which the reader must still find whole.
constexpr const char kNextLine[] = "fine\n";
constexpr int kWrongAnswer = 3;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "long_line_bench: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

double now_seconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// `before`, letters with no line feed, then `after`.
void make_line_file(const std::string& path, uint64_t mib, const std::string& before,
                    const std::string& after) {
  int out = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0) fail("create " + path);
  if (write(out, before.data(), before.size()) != static_cast<ssize_t>(before.size())) {
    fail("write");
  }
  std::string block(kBlock, 'a');
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>('a' + i % 26);
  for (uint64_t i = 0; i < mib; ++i) {
    if (write(out, block.data(), block.size()) != static_cast<ssize_t>(block.size())) fail("write");
  }
  if (write(out, after.data(), after.size()) != static_cast<ssize_t>(after.size())) fail("write");
  if (close(out) != 0) fail("close");
}

void read_through(const std::string& path) {
  int in = open(path.c_str(), O_RDONLY);
  if (in < 0) fail("open " + path);
  std::unique_ptr<char[]> block(new char[kBlock]);
  while (read(in, block.get(), kBlock) > 0) {
  }
  close(in);
}

// What a child does with the file on its standard input.
enum class Reader { cat, line, word, program };

// In the child: standard input read as StandardStreams reads it from a file, at the encoder's
// text line or at a file name question; what follows the long part must come through whole.
[[noreturn]] void read_the_long_part(Reader reader) {
  process::PlainWaiter waiter;
  streams::DescriptorSource source(STDIN_FILENO, waiter);
  engine::InputStream in([&source](std::string& chunk, engine::Echo) {
    return source.read(chunk).ok() && !chunk.empty();
  });
  std::string field = "prima";
  bool refused = false;
  bool next = false;
  if (reader == Reader::line) {
    refused =
        engine::read_line_from(in, field, cipher::kTextLineField) == engine::ReadResult::too_long;
    next = engine::read_line_from(in, field, cipher::kTextLineField) == engine::ReadResult::ok &&
           field + "\n" == kNextLine;
  } else {
    constexpr engine::Echo kShown = engine::Echo::shown;
    refused = engine::read_word_from(in, field, cipher::kFileNameField, kShown) ==
              engine::ReadResult::too_long;
    next = engine::read_word_from(in, field, cipher::kFileNameField, kShown) ==
               engine::ReadResult::ok &&
           field + "\n" == kNextLine;
  }
  _exit(refused && next ? 0 : kWrongAnswer);
}

struct Run {
  double cpu;
  double wall;
};

// The whole program on a terminal of its own, standard input from `input`: the terminal is
// drained until the program ends.
pid_t start_program(const std::string& input, const std::string& folder, int& master) {
  int slave;
  winsize size = {25, 80, 0, 0};
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) fail("openpty");
  pid_t child = fork();
  if (child < 0) fail("fork");
  if (child == 0) {
    close(master);
    int in = open(input.c_str(), O_RDONLY);
    if (login_tty(slave) != 0 || in < 0 || dup2(in, STDIN_FILENO) < 0 || chdir(folder.c_str()) != 0)
      _exit(126);
    setenv("TERM", "xterm-256color", 1);  // the program refuses a terminal it cannot drive
    execl(MARROW_PROGRAM, MARROW_PROGRAM, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(slave);
  return child;
}

void drain_until_closed(int master) {
  char buffer[65536];
  for (;;) {
    pollfd fd = {master, POLLIN, 0};
    if (poll(&fd, 1, 60000) <= 0) fail("the program's terminal went quiet");
    if (read(master, buffer, sizeof buffer) <= 0) return;  // EIO once the program has ended
  }
}

Run run_child(const std::string& input, Reader reader, const std::string& folder) {
  double start = now_seconds();
  int master = -1;
  pid_t child = reader == Reader::program ? start_program(input, folder, master) : fork();
  if (child < 0) fail("fork");
  if (child == 0) {
    int in = open(input.c_str(), O_RDONLY);
    int out = open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0 || dup2(in, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0) _exit(126);
    if (reader != Reader::cat) read_the_long_part(reader);
    execlp("cat", "cat", static_cast<char*>(nullptr));
    _exit(127);
  }
  if (master >= 0) {
    drain_until_closed(master);
    close(master);
  }
  int status = 0;
  rusage used;
  if (wait4(child, &status, 0, &used) != child) fail("wait4");
  double wall = now_seconds() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "long_line_bench: the %s run failed (status %d)\n",
                 reader == Reader::cat ? "cat" : "program's", status);
    std::exit(1);
  }
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
  };
  return {seconds(used.ru_utime) + seconds(used.ru_stime), wall};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The pairs for one way of reading, against cat, printed as a row of each table.
void measure(const std::string& input, Reader reader, const char* what, int pairs,
             const std::string& folder) {
  std::vector<double> program_cpu, cat_cpu, program_wall, cat_wall, ratios;
  for (int pair = 0; pair < pairs; ++pair) {
    bool program_first = pair % 2 == 0;
    Run first = run_child(input, program_first ? reader : Reader::cat, folder);
    Run second = run_child(input, program_first ? Reader::cat : reader, folder);
    const Run& program = program_first ? first : second;
    const Run& cat = program_first ? second : first;
    program_cpu.push_back(program.cpu);
    cat_cpu.push_back(cat.cpu);
    program_wall.push_back(program.wall);
    cat_wall.push_back(cat.wall);
    ratios.push_back(program.cpu / cat.cpu);
  }
  std::printf("| %s, CPU s (user + system) | %.3f | %.3f | %.2f |\n", what, median(program_cpu),
              median(cat_cpu), median(program_cpu) / median(cat_cpu));
  // The program holds its title screen for 5 seconds: only its CPU time is set against cat's.
  if (reader != Reader::program) {
    std::printf("| %s, wall s | %.3f | %.3f | %.2f |\n", what, median(program_wall),
                median(cat_wall), median(program_wall) / median(cat_wall));
  }
  std::printf("| %s, median of the pairs' CPU ratios | | | %.2f (%.2f to %.2f) |\n", what,
              median(ratios), *std::min_element(ratios.begin(), ratios.end()),
              *std::max_element(ratios.begin(), ratios.end()));
}

}  // namespace

int main(int argc, char** argv) {
  BenchArguments args = parse_bench_arguments(argc, argv, 1024);
  mkdir(args.folder.c_str(), 0755);
  std::string input = args.folder + "/long_line.txt";
  make_line_file(input, args.size_mib, "", std::string("\n") + kNextLine);
  read_through(input);
  std::printf("one line of %llu MiB on standard input, %d pairs (median)\n",
              static_cast<unsigned long long>(args.size_mib), args.pairs);
  std::printf("| measure | program | cat to /dev/null | ratio |\n|---|---|---|---|\n");
  measure(input, Reader::line, "text line", args.pairs, args.folder);
  measure(input, Reader::word, "file name", args.pairs, args.folder);
  unlink(input.c_str());
  // The whole program: the menu's 1 and the long word as the output's name, refused; or a name,
  // a password and 2, and the long line as the text, refused. From a file the text is the rest
  // of the mode's own line, so it follows the 2 there. The end of the file ends the program.
  struct Whole {
    const char* what;
    const char* answers;
  };
  for (const Whole& whole : {Whole{"the program, file name", "1\n"},
                             Whole{"the program, text line", "1\nuscita\npass\n2"}}) {
    std::string answers = args.folder + "/answers.txt";
    make_line_file(answers, args.size_mib, whole.answers, "\n");
    read_through(answers);
    measure(answers, Reader::program, whole.what, args.pairs, args.folder);
    unlink(answers.c_str());
  }
  return 0;
}
