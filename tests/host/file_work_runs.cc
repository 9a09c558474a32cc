/*
 * Starts a driver program under the ids it is given and collects what it prints, and lays out on
 * disk the files that a run replaces. A caller looks up the ids once, copies the programs into a
 * folder other users can reach, builds a layout and hands its paths to the run as arguments and
 * environment. The output and the injector's log are then cut into values a test can compare.
 * Giving files away and switching ids both need root.
 */
#include "host/file_work_runs.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string_view>
#include <utility>

#include "host/host_support.h"
#include "tools/beside_sanitizers.h"

namespace file_work_runs {

// A file that cannot be opened reads as an empty string, just like an empty one.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

void write_file(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

bool exists(const std::string& path) {
  struct stat info;
  // lstat looks at the name itself, so a link that leads nowhere still counts as existing.
  return lstat(path.c_str(), &info) == 0;
}

void remove_tree(const std::string& path) {
  // FTW_DEPTH visits a folder after its contents, since remove() takes only empty folders;
  // FTW_PHYS keeps the walk from following links out of the tree. The first failed removal ends
  // the walk.
  nftw(
      path.c_str(),
      [](const char* file, const struct stat*, int, struct FTW*) { return ::remove(file); }, 16,
      FTW_DEPTH | FTW_PHYS);
}

Tools::Tools() : folder_("/tmp") {
  // The driver runs under another uid, which needs search permission here to reach the copies.
  chmod(folder_.path().c_str(), 0755);
  for (const char* path : {MARROW_FILE_WORK, MARROW_FAULT_INJECTOR}) {
    // Keeps what follows the last slash, and driver() and injector() expect those names. Without a
    // slash rfind gives npos, and npos + 1 is 0, so the whole path stays.
    std::string copy = folder_.file(std::string(path).substr(std::string(path).rfind('/') + 1));
    write_file(copy, read_file(path));
    chmod(copy.c_str(), 0755);
  }
}

People look_up_people() {
  People people;
  people.writer = host_support::uid_of(host_support::kWriter);
  people.other = host_support::uid_of(host_support::kOther);
  people.group = host_support::gid_of(host_support::kGroup);
  people.writer_group = host_support::gid_of(host_support::kWriter);
  people.writer_groups = {people.writer_group, people.group};
  return people;
}

// The child does nothing but what is safe between fork and exec in a process with threads.
std::string run_driver(const People& people, const Tools& tools,
                       const std::vector<std::string>& arguments,
                       const std::vector<std::string>& environment) {
  int pipe_ends[2];
  // Close-on-exec keeps these ends out of programs that other threads start meanwhile; a stray
  // write end there would hold back the end of file.
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) return "";
  std::string driver = tools.driver();
  // Everything the child needs is built before vfork, because the child borrows this memory. The
  // copies exist because execve takes pointers to non-const characters.
  std::vector<std::string> args = arguments;
  std::vector<char*> argv = {driver.data()};
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = environment;
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // Raw calls change this child alone: the C library's own would reach for the test's threads.
  pid_t child = vfork();
  if (child == 0) {
    // The uid goes last: once it is no longer root's, the groups could not be changed.
    if (syscall(SYS_setgroups, people.writer_groups.size(), people.writer_groups.data()) != 0 ||
        syscall(SYS_setresgid, people.writer_group, people.writer_group, people.writer_group) !=
            0 ||
        syscall(SYS_setresuid, people.writer, people.writer, people.writer) != 0) {
      _exit(126);
    }
    // The duplicate does not inherit close-on-exec, so standard output survives execve while both
    // original ends close.
    dup2(pipe_ends[1], STDOUT_FILENO);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // The read loop sees end of file only when no write end is left, this one included.
  close(pipe_ends[1]);
  std::string output;
  char buffer[4096];
  // Reading comes before waitpid: a driver that fills the pipe would otherwise block while its
  // parent waits for it.
  for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) output.append(buffer, n);
  close(pipe_ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  bool done = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  // The number is the raw wait status, so a failed execve, exit code 127, shows as 32512 (127 *
  // 256).
  return done ? output : "driver failed with " + std::to_string(status) + ": " + output;
}

namespace {

constexpr std::string_view kCannotCreate = "cannot create\n";

// Where the step's line starts and ends, or npos when there is none.
std::pair<size_t, size_t> step_line(const std::string& output) {
  if (output.compare(0, kCannotCreate.size(), kCannotCreate) != 0) {
    return {std::string::npos, std::string::npos};
  }
  // For "cannot create\nopen EIO\n" the prefix is 14 characters and the newline is at 22, giving
  // {14, 23}; without_step() then leaves "cannot create\n".
  size_t end = output.find('\n', kCannotCreate.size());
  return {kCannotCreate.size(), end == std::string::npos ? output.size() : end + 1};
}

}  // namespace

std::string without_step(const std::string& output) {
  auto [start, end] = step_line(output);
  return start == std::string::npos ? output : output.substr(0, start) + output.substr(end);
}

std::vector<std::string> injector_environment(const Tools& tools, const std::string& watched,
                                              const std::string& state, const std::string& log) {
  std::vector<std::string> env = {"LD_PRELOAD=" + tools.injector(), "MARROW_FAULT_DIRS=" + watched,
                                  "XDG_STATE_HOME=" + state,
                                  std::string("ASAN_OPTIONS=") + fault_injector::kAsanOptions};
  if (!log.empty()) env.push_back("MARROW_FAULT_LOG=" + log);
  return env;
}

// Each line is "CALL<tab>N", N counting up; the last N of a call is its count.
std::map<std::string, long> call_counts(const std::string& log_path) {
  std::map<std::string, long> counts;
  std::istringstream lines(read_file(log_path));
  for (std::string line; std::getline(lines, line);) {
    std::string call = line.substr(0, line.find('\t'));
    // A new call starts at 0, and max makes the order of lines irrelevant: "read\t2" then
    // "read\t1" gives 2. Each line needs its tab and number, or substr or stol throws.
    counts[call] = std::max(counts[call], std::stol(line.substr(call.size() + 1)));
  }
  return counts;
}

Layout::Layout(const std::string& root, const std::string& state_root,
               const Replacement& replacement, const People& people)
    : root_(root), state_root_(state_root) {
  mkdir(root.c_str(), 0755);
  mkdir(state_root.c_str(), 0755);
  mkdir(out_folder().c_str(), replacement.folder_mode);
  // mkdir's mode is cut by the umask, so chmod sets it again: under 022, 0777 would have become
  // 0755.
  chmod(out_folder().c_str(), replacement.folder_mode);
  if (chown(out_folder().c_str(), replacement.folder_of_writer ? people.writer : 0, people.group) !=
      0) {
    return;
  }
  mkdir(state().c_str(), 0700);
  if (chown(state().c_str(), people.writer, people.group) != 0) return;
  if (!replacement.old_owner) return;
  write_file(output(), kOld);
  chmod(output().c_str(), 0666);
  uid_t owner = replacement.other_owns ? people.other : people.writer;
  if (chown(output().c_str(), owner, people.group) != 0) return;
  if (replacement.linked && link(output().c_str(), (out_folder() + "/altro").c_str()) != 0) return;
}

Layout::~Layout() {
  remove_tree(root_);
  remove_tree(state_root_);
}

std::vector<std::string> Layout::names() const {
  std::vector<std::string> all;
  for (const std::string& name : testing_support::names_in(out_folder())) {
    all.push_back(out_folder() + "/" + name);
  }
  for (const std::string& name : testing_support::names_in(copies())) {
    all.push_back(copies() + "/" + name);
  }
  // Sorting makes two listings comparable whatever order the folders give.
  std::sort(all.begin(), all.end());
  return all;
}

}  // namespace file_work_runs
