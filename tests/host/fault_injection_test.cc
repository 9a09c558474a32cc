// Every file call of one encode and one decode, failed in turn with each errno, in each way an
// output replaces a file, as an ordinary user: the program must say it failed (or, for an
// interrupted call, do the work), and leave the old output as it was or a named complete copy,
// and never a stray temporary.
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/host_support.h"
#include "support/known_encodings.h"
#include "support/pty_session.h"

namespace {

using testing_support::names_in;
using testing_support::TempFolder;

constexpr uint8_t kKey = 2;
constexpr size_t kWorkers = 4;
constexpr const char* kOld = "the old output, which must survive";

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
  return lstat(path.c_str(), &info) == 0;
}

void remove_tree(const std::string& path) {
  nftw(
      path.c_str(),
      [](const char* file, const struct stat*, int, struct FTW*) { return ::remove(file); }, 16,
      FTW_DEPTH | FTW_PHYS);
}

// The tools the writer runs, copied where an ordinary user may run them.
class Tools {
 public:
  Tools() : folder_("/tmp") {
    chmod(folder_.path().c_str(), 0755);
    for (const char* path : {MARROW_FILE_WORK, MARROW_FAULT_INJECTOR}) {
      std::string copy = folder_.file(std::string(path).substr(std::string(path).rfind('/') + 1));
      write_file(copy, read_file(path));
      chmod(copy.c_str(), 0755);
    }
  }
  std::string driver() const { return folder_.file("file_work"); }
  std::string injector() const { return folder_.file("libmarrow_faults.so"); }

 private:
  TempFolder folder_;
};

struct Fault {
  std::string call;
  long nth = 0;
  int error = 0;
};

// The users, looked up once: the workers run side by side and the lookups are not safe so.
struct People {
  uid_t writer = 0;
  uid_t other = 0;
  gid_t group = 0;
  gid_t writer_group = 0;
  std::vector<gid_t> writer_groups;
};

People look_up_people() {
  People people;
  people.writer = host_support::uid_of(host_support::kWriter);
  people.other = host_support::uid_of(host_support::kOther);
  people.group = host_support::gid_of(host_support::kGroup);
  people.writer_group = host_support::gid_of(host_support::kWriter);
  people.writer_groups = {people.writer_group, people.group};
  return people;
}

// A run of the driver as the writer: what it printed. The child does nothing but what is safe
// between fork and exec in a process with threads.
std::string run_driver(const People& people, const Tools& tools,
                       const std::vector<std::string>& arguments,
                       const std::vector<std::string>& environment) {
  int pipe_ends[2];
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) return "";
  std::string driver = tools.driver();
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
    if (syscall(SYS_setgroups, people.writer_groups.size(), people.writer_groups.data()) != 0 ||
        syscall(SYS_setresgid, people.writer_group, people.writer_group, people.writer_group) !=
            0 ||
        syscall(SYS_setresuid, people.writer, people.writer, people.writer) != 0) {
      _exit(126);
    }
    dup2(pipe_ends[1], STDOUT_FILENO);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(pipe_ends[1]);
  std::string output;
  char buffer[4096];
  for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) output.append(buffer, n);
  close(pipe_ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  bool done = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return done ? output : "driver failed with " + std::to_string(status) + ": " + output;
}

// One way an output replaces a file, laid out in a fresh folder for each run.
struct Replacement {
  const char* what;
  mode_t folder_mode;
  bool folder_of_writer;  // else root's, group ufficio
  bool old_owner;         // there is an old file
  bool other_owns;        // it is another user's
  bool linked;            // the old file has a second name
};

const Replacement kReplacements[] = {
    {"a new output", 0755, true, false, false, false},
    {"the writer's own file, renamed", 0755, true, true, false, false},
    {"a folder the writer may write but not read", 0730, false, true, false, false},
    {"a file with two names", 0755, true, true, false, true},
    {"another user's file in a writable folder", 0777, false, true, true, false},
    // Its copy goes to the writer's state folder.
    {"another user's file in a closed folder", 0755, false, true, true, false},
};

class Layout {
 public:
  // The output's folder under `root`, the state folder under `state_root`: the first may be a
  // tmpfs, which the second may not.
  Layout(const std::string& root, const std::string& state_root, const Replacement& replacement,
         const People& people)
      : root_(root), state_root_(state_root) {
    mkdir(root.c_str(), 0755);
    mkdir(state_root.c_str(), 0755);
    mkdir(out_folder().c_str(), replacement.folder_mode);
    chmod(out_folder().c_str(), replacement.folder_mode);
    if (chown(out_folder().c_str(), replacement.folder_of_writer ? people.writer : 0,
              people.group) != 0) {
      return;
    }
    mkdir(state().c_str(), 0700);
    if (chown(state().c_str(), people.writer, people.group) != 0) return;
    if (!replacement.old_owner) return;
    write_file(output(), kOld);
    chmod(output().c_str(), 0666);
    uid_t owner = replacement.other_owns ? people.other : people.writer;
    if (chown(output().c_str(), owner, people.group) != 0) return;
    if (replacement.linked) link(output().c_str(), (out_folder() + "/altro").c_str());
  }
  ~Layout() {
    remove_tree(root_);
    remove_tree(state_root_);
  }
  std::string watched() const { return root_ + ":" + state_root_; }
  std::string out_folder() const { return root_ + "/out"; }
  std::string output() const { return out_folder() + "/dati"; }
  std::string state() const { return state_root_ + "/state"; }
  std::string copies() const { return state() + "/marrowtindale"; }
  // Every name in the output's folder and the state folder.
  std::vector<std::string> names() const {
    std::vector<std::string> all;
    for (const std::string& name : names_in(out_folder())) all.push_back(out_folder() + "/" + name);
    for (const std::string& name : names_in(copies())) all.push_back(copies() + "/" + name);
    std::sort(all.begin(), all.end());
    return all;
  }

 private:
  std::string root_;
  std::string state_root_;
};

// The copy a message names, after "in " or "la copia ".
std::string named_copy(const std::string& message) {
  for (const char* before : {"intero \xe8 in ", "la copia "}) {
    size_t at = message.find(before);
    if (at == std::string::npos) continue;
    std::string rest = message.substr(at + std::strlen(before));
    return rest.substr(0, rest.find_first_of(": \n"));
  }
  return "";
}

class FaultInjection : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0 || !host_support::ensure_people()) GTEST_SKIP() << "needs root";
    chmod(work.path().c_str(), 0755);
    people = look_up_people();
    std::mt19937 random(7);
    plain.resize((2 << 20) + 12345);
    for (char& c : plain) c = static_cast<char>(random());
    encoded = testing_support::known_stored_form(plain, kKey);
    mkdir(work.file("in").c_str(), 0755);
    write_file(work.file("in/plain"), plain);
    write_file(work.file("in/coded"), encoded);
    // The outputs on a file system in memory: its syncs cost nothing, and faults are injected.
    mkdir(disk().c_str(), 0755);
    memory = std::make_unique<host_support::Mount>("tmpfs", disk(), "tmpfs", 0, "mode=0755");
    ASSERT_TRUE(memory->ready());
  }

  std::string disk() const { return work.file("disk"); }

  std::vector<std::string> environment(const Layout& layout, const Fault& fault,
                                       const std::string& log) const {
    std::vector<std::string> env = {
        "LD_PRELOAD=" + tools.injector(),
        "MARROW_FAULT_DIRS=" + work.file("in") + ":" + layout.watched(),
        "XDG_STATE_HOME=" + layout.state(),
        "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0",
    };
    if (!fault.call.empty()) {
      env.push_back("MARROW_FAULT_CALL=" + fault.call);
      env.push_back("MARROW_FAULT_NTH=" + std::to_string(fault.nth));
      env.push_back("MARROW_FAULT_ERRNO=" + std::to_string(fault.error));
    }
    if (!log.empty()) env.push_back("MARROW_FAULT_LOG=" + log);
    return env;
  }

  // The watched calls of a run without faults, counted per function.
  std::map<std::string, long> calls_of(const Replacement& replacement, bool encoding) {
    Layout layout(disk() + "/run0", work.file("state0"), replacement, people);
    mkdir(work.file("logs").c_str(), 0777);
    chmod(work.file("logs").c_str(), 0777);
    std::string log = work.file("logs/calls.log");
    unlink(log.c_str());
    std::string output = run(layout, encoding, {}, log);
    EXPECT_EQ(output, "ok\n") << replacement.what;
    EXPECT_EQ(held(layout.output(), encoding), "new") << replacement.what;
    std::map<std::string, long> counts;
    std::istringstream lines(read_file(log));
    for (std::string line; std::getline(lines, line);) {
      std::string call = line.substr(0, line.find('\t'));
      counts[call] = std::max(counts[call], std::stol(line.substr(call.size() + 1)));
    }
    return counts;
  }

  std::string run(const Layout& layout, bool encoding, const Fault& fault,
                  const std::string& log = "") const {
    std::string input = work.file(encoding ? "in/plain" : "in/coded");
    return run_driver(people, tools, {encoding ? "encode" : "decode", input, layout.output(), "2"},
                      environment(layout, fault, log));
  }

  // What a file holds, in a word: "missing", "old", "new" or its size.
  std::string held(const std::string& path, bool encoding) const {
    if (!exists(path)) return "missing";
    std::string content = read_file(path);
    if (content == kOld) return "old";
    if (content == (encoding ? encoded : plain)) return "new";
    return std::to_string(content.size()) + " other bytes";
  }

  // What the run left, against what it said.
  void check(size_t worker, const Replacement& replacement, bool encoding,
             const Fault& fault) const {
    std::string slot = std::to_string(worker);
    Layout layout(disk() + "/run" + slot, work.file("state" + slot), replacement, people);
    std::vector<std::string> before = layout.names();
    std::string old = replacement.old_owner ? "old" : "missing";
    std::string output = run(layout, encoding, fault);
    std::string label = std::string(replacement.what) + (encoding ? ", encoding" : ", decoding") +
                        ": " + fault.call + " #" + std::to_string(fault.nth) + " " +
                        strerror(fault.error) + ": " + output;
    std::string now = held(layout.output(), encoding);
    std::vector<std::string> expected = before;
    if (output == "ok\n") {
      EXPECT_EQ(fault.error, EINTR) << "success despite the fault: " << label;
      EXPECT_EQ(now, "new") << label;
      if (!replacement.old_owner) expected.push_back(layout.output());
    } else if (output == "cannot open\n" || output == "cannot create\n") {
      EXPECT_EQ(now, old) << label;
    } else {
      ASSERT_EQ(output.rfind("failed\n", 0), 0u) << label;
      std::string copy = named_copy(output);
      if (!copy.empty()) {
        EXPECT_EQ(held(copy, encoding), "new") << label;
        expected.push_back(copy);
      }
      if (output.find("stato scritto, ma") != std::string::npos) {
        EXPECT_EQ(now, "new") << label;
        if (!replacement.old_owner) expected.push_back(layout.output());
      } else if (output.find("incompleto") == std::string::npos) {
        EXPECT_EQ(now, old) << label;
      } else {
        EXPECT_FALSE(copy.empty()) << label;
      }
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(layout.names(), expected) << label;
  }

  // Not in /tmp, which the state folder may not be in.
  TempFolder work{"/var/tmp"};
  Tools tools;
  People people;
  std::unique_ptr<host_support::Mount> memory;
  std::string plain;
  std::string encoded;
};

TEST_F(FaultInjection, EveryFailedFileCallIsSaidAndLosesNothing) {
  const int errors[] = {ENOSPC, EIO, EDQUOT, EINTR};
  struct Step {
    const Replacement* replacement;
    bool encoding;
    Fault fault;
  };
  std::vector<Step> steps;
  for (const Replacement& replacement : kReplacements) {
    for (bool encoding : {true, false}) {
      std::map<std::string, long> calls = calls_of(replacement, encoding);
      ASSERT_FALSE(calls.empty()) << replacement.what;
      for (const auto& [call, count] : calls) {
        for (long nth = 1; nth <= count; ++nth) {
          for (int error : errors) steps.push_back({&replacement, encoding, {call, nth, error}});
        }
      }
    }
  }
  // Side by side, each worker in a folder of its own.
  std::vector<std::thread> workers;
  for (size_t worker = 0; worker < kWorkers; ++worker) {
    workers.emplace_back([&, worker] {
      for (size_t i = worker; i < steps.size(); i += kWorkers) {
        check(worker, *steps[i].replacement, steps[i].encoding, steps[i].fault);
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  std::printf("%zu runs\n", steps.size());
}

}  // namespace
