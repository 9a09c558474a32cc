// An attacker's moves between two of the program's calls. Root encodes and decodes names in a
// shared sticky folder where another user swaps an entry of theirs for a link to root's files
// (renameat2 with RENAME_EXCHANGE, made by that user just before the Nth call of each watched
// function); root's files must come out untouched, and the run must end in "cannot create" or
// "cannot open", or in writing the file it checked. The kernel's own rule for such links is
// turned off meanwhile, so that only the program's rule stands in the way. And an owner who
// narrows the mode of the output while the program works gets that mode at the end.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "files/walk.h"
#include "host/file_work_runs.h"
#include "host/host_support.h"
#include "support/known_encodings.h"
#include "support/pty_session.h"

namespace {

using file_work_runs::exists;
using file_work_runs::People;
using file_work_runs::read_file;
using file_work_runs::remove_tree;
using file_work_runs::Tools;
using file_work_runs::without_step;
using file_work_runs::write_file;
using host_support::mode_of;
using testing_support::TempFolder;

// The kernel's rules for shared folders, off while these tests run so that only the program's
// own stand in the way. protected_symlinks comes first: the lock's first value is its own.
constexpr const char* kKernelRules[] = {
    "/proc/sys/fs/protected_symlinks",
    "/proc/sys/fs/protected_regular",
    "/proc/sys/fs/protected_fifos",
    "/proc/sys/fs/protected_hardlinks",
};
const std::string kSecret = "root's secret, never to be written or read by others";
const std::string kPlain = "root's plain text, to be encoded";
// The driver's line after "cannot create" for the shared folder's refusals.
const std::string kOthersFileRefused = std::string(files::kOthersFileInSharedFolder) + " EACCES";
const std::string kLinkedFileRefused = std::string(files::kLinkedFileInSharedFolder) + " EMLINK";

// Where the saved values of the kernel's rules are kept, under an exclusive lock held while the
// rules are off: test trees run side by side take turns, and a run killed meanwhile leaves the
// values the next one puts back.
std::string rule_lock_path() {
  struct stat info;
  bool run = stat("/run", &info) == 0 && S_ISDIR(info.st_mode);
  return std::string(run ? "/run" : "/tmp") + "/marrowtindale-protected-symlinks.lock";
}

std::string read_rule(const char* rule) {
  std::string value;
  std::ifstream(rule) >> value;
  return value;
}

// The kernel's rules off for the test's length, then as they were.
class KernelRulesOff {
 public:
  KernelRulesOff()
      : lock_(open(rule_lock_path().c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)) {
    if (lock_ < 0 || flock(lock_, LOCK_EX) != 0) return;
    // Values left by a killed run are the ones to put back, not the 0 it left; a run that knew
    // only the first rule left only its value.
    saved_ = read_lock();
    for (size_t i = saved_.size(); i < std::size(kKernelRules); ++i) {
      saved_.push_back(read_rule(kKernelRules[i]));
      if (saved_.back().empty()) return;
    }
    if (!write_lock(saved_)) return;
    off_ = true;
    for (const char* rule : kKernelRules) {
      std::ofstream(rule) << "0";
      off_ = off_ && read_rule(rule) == "0";
    }
  }
  ~KernelRulesOff() {
    if (saved_.size() == std::size(kKernelRules)) {
      bool restored = true;
      for (size_t i = 0; i < saved_.size(); ++i) {
        std::ofstream(kKernelRules[i]) << saved_[i];
        restored = restored && read_rule(kKernelRules[i]) == saved_[i];
      }
      if (restored) write_lock({});
    }
    if (lock_ >= 0) close(lock_);
  }
  KernelRulesOff(const KernelRulesOff&) = delete;
  KernelRulesOff& operator=(const KernelRulesOff&) = delete;
  bool off() const { return off_; }

 private:
  std::vector<std::string> read_lock() const {
    char buffer[64];
    ssize_t n = pread(lock_, buffer, sizeof buffer, 0);
    std::istringstream words(std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0));
    std::vector<std::string> values;
    for (std::string value; values.size() < std::size(kKernelRules) && words >> value;) {
      values.push_back(value);
    }
    return values;
  }
  bool write_lock(const std::vector<std::string>& values) const {
    std::string text;
    for (const std::string& value : values) text += (text.empty() ? "" : " ") + value;
    return ftruncate(lock_, 0) == 0 &&
           pwrite(lock_, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()) &&
           fsync(lock_) == 0;
  }

  int lock_;
  std::vector<std::string> saved_;
  bool off_ = false;
};

// What a file is, in full: its content, owner, group and mode.
std::string state_of(const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return "missing";
  return std::to_string(info.st_uid) + ":" + std::to_string(info.st_gid) + " " +
         std::to_string(info.st_mode & 07777) + " " + read_file(path);
}

// What the regular file at a path holds; not what a link there leads to.
std::string regular_content(const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return "missing";
  if (!S_ISREG(info.st_mode)) return "not a regular file";
  return read_file(path);
}

// One attack: the name the program is given, the two entries the attacker swaps, and the run.
struct Attack {
  const char* what;
  bool decoding;
  std::string input;   // relative to the work folder
  std::string output;  // relative to the work folder
  std::string swapped;
  std::string link;
  // Refused with no swap at all: the attacker's own file in a shared folder is never written.
  bool refused = false;
  // The attacker's folder s/d is shared (01777) and its "out" is root's own file, so that the
  // whole replace runs there under the swaps.
  bool roots_file_in_shared_d = false;
};

// The numbered name an editor's backup of `path` takes: "out~", then "out~1~" and on.
std::string copy_name(const std::string& path, int number) {
  std::string name = path;
  name.push_back('~');
  if (number > 0) name.append(std::to_string(number)).push_back('~');
  return name;
}

// One line of the injector's log, in the order the calls were made.
struct Call {
  std::string function;
  long nth;
  std::string path;
};

std::vector<Call> calls_in_order(const std::string& log) {
  std::vector<Call> calls;
  std::istringstream lines(read_file(log));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    Call call;
    std::string nth;
    std::getline(fields, call.function, '\t');
    std::getline(fields, nth, '\t');
    std::getline(fields, call.path);
    call.nth = std::stol(nth);
    calls.push_back(call);
  }
  return calls;
}

// The attacker reading a FIFO of his for as long as it lives, from before the program runs.
class FifoReader {
 public:
  FifoReader(const std::string& fifo, uid_t uid, gid_t gid) {
    int data[2];
    int stop[2];
    if (pipe2(data, O_CLOEXEC) != 0 || pipe2(stop, O_CLOEXEC) != 0) return;
    child_ = fork();
    if (child_ == 0) {
      close(data[0]);
      close(stop[1]);
      read_as(fifo, uid, gid, data[1], stop[0]);
    }
    close(data[1]);
    close(stop[0]);
    data_ = data[0];
    stop_ = stop[1];
    char ready = 0;
    ready_ = child_ > 0 && read(data_, &ready, 1) == 1 && ready == 'r';
  }
  ~FifoReader() { received(); }
  FifoReader(const FifoReader&) = delete;
  FifoReader& operator=(const FifoReader&) = delete;
  bool ready() const { return ready_; }

  // Everything that came through, once the reader is stopped.
  std::string received() {
    if (stop_ >= 0) close(stop_);
    stop_ = -1;
    char buffer[4096];
    for (ssize_t n; data_ >= 0 && (n = read(data_, buffer, sizeof buffer)) > 0;) {
      got_.append(buffer, static_cast<size_t>(n));
    }
    if (data_ >= 0) close(data_);
    data_ = -1;
    if (child_ > 0) waitpid(child_, nullptr, 0);
    child_ = -1;
    return got_;
  }

 private:
  // Open for writing too, so that the FIFO never ends while the program comes and goes.
  [[noreturn]] static void read_as(const std::string& fifo, uid_t uid, gid_t gid, int data,
                                   int stop) {
    if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(1);
    int fd = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    if (fd < 0 || write(data, "r", 1) != 1) _exit(1);
    char buffer[4096];
    for (;;) {
      pollfd watched[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
      if (poll(watched, 2, -1) < 0 && errno != EINTR) _exit(1);
      for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
        if (write(data, buffer, static_cast<size_t>(n)) != n) _exit(1);
      }
      if (watched[1].revents != 0) _exit(0);
    }
  }

  pid_t child_ = -1;
  int data_ = -1;
  int stop_ = -1;
  bool ready_ = false;
  std::string got_;
};

// The test's side of the injector's "ask" move: once asked, the move is made here, as root, and
// the program goes on. Never asked, it ends when the run has. The request FIFO is held open from
// the start, so that neither side's open waits for the other, and no wait outlasts a program
// that died meanwhile.
class MoveOnRequest {
 public:
  MoveOnRequest(const std::string& folder, std::function<void()> move)
      : request_(folder + "/request"), answer_(folder + "/answer") {
    ready_ = true;
    for (const std::string& fifo : {request_, answer_}) {
      unlink(fifo.c_str());
      ready_ = ready_ && mkfifo(fifo.c_str(), 0600) == 0 && chmod(fifo.c_str(), 0666) == 0;
    }
    request_fd_ = open(request_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ready_ = ready_ && request_fd_ >= 0 && pipe2(stop_, O_CLOEXEC) == 0;
    if (!ready_) return;
    thread_ = std::thread([this, move] {
      pollfd watched[2] = {{request_fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      char line[8];
      asked_ = poll(watched, 2, kLongestRunMs) > 0 && (watched[0].revents & POLLIN) != 0 &&
               read(request_fd_, line, sizeof line) > 0;
      if (!asked_) return;
      move();
      answered_ = answer();
    });
  }
  ~MoveOnRequest() {
    finish();
    if (request_fd_ >= 0) close(request_fd_);
    for (int end : stop_) {
      if (end >= 0) close(end);
    }
  }
  // Once the run is over: whether the move was asked for, and so made, and the program told.
  bool finish() {
    if (thread_.joinable()) {
      // A request that never came: the thread's wait ends here.
      if (write(stop_[1], "s", 1) != 1) ADD_FAILURE() << "the request's wait cannot be ended";
      thread_.join();
    }
    return asked_ && answered_;
  }
  MoveOnRequest(const MoveOnRequest&) = delete;
  MoveOnRequest& operator=(const MoveOnRequest&) = delete;
  bool ready() const { return ready_; }
  std::string act() const { return "ask " + request_ + " " + answer_; }

 private:
  static constexpr int kLongestRunMs = 60000;

  // The answer is the end of the FIFO the program reads once it asked: opened, as soon as the
  // program has it open, and closed. False when the program never opened it before its run
  // ended (finish) or for too long.
  bool answer() const {
    for (int waited = 0; waited < kLongestRunMs; waited += 10) {
      int done = open(answer_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (done >= 0) return close(done) == 0;
      if (errno != ENXIO) return false;
      pollfd stop = {stop_[0], POLLIN, 0};
      if (poll(&stop, 1, 10) != 0) return false;
    }
    return false;
  }

  std::string request_;
  std::string answer_;
  int request_fd_ = -1;
  int stop_[2] = {-1, -1};
  bool ready_ = false;
  bool asked_ = false;
  bool answered_ = false;
  std::thread thread_;
};

class Attacks : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0 || !host_support::ensure_people()) GTEST_SKIP() << "needs root";
    if (!rules_off.off()) GTEST_SKIP() << "the kernel's protected_* rules cannot be turned off";
    chmod(work.path().c_str(), 0755);
    people = file_work_runs::look_up_people();
    attacker = host_support::uid_of(host_support::kOther);
    attacker_group = host_support::gid_of(host_support::kOther);
    root.writer_groups = {0};
    mkdir(work.file("in").c_str(), 0755);
    write_file(work.file("in/plain"), kPlain);
    mkdir(work.file("result").c_str(), 0755);
    mkdir(work.file("state").c_str(), 0700);
    write_file(work.file("secret"), kSecret);
    chmod(work.file("secret").c_str(), 0600);
    write_file(work.file("secret.cod"), testing_support::known_stored_form(kSecret, 2));
    chmod(work.file("secret.cod").c_str(), 0600);
    mkdir(work.file("private").c_str(), 0700);
    write_file(work.file("private/out"), kSecret);
    chmod(work.file("private/out").c_str(), 0600);
  }

  std::string shared() const { return work.file("s"); }

  // The shared folder as the attacker leaves it: files and a folder of theirs, and links of
  // theirs to root's files and folder.
  void lay_out(bool second_name, const std::string& output = "s/out",
               bool roots_file_in_shared_d = false) {
    remove_tree(shared());
    mkdir(shared().c_str(), 0777);
    chmod(shared().c_str(), 01777);
    std::string s = shared();
    std::string w = work.path();
    bool laid = host_support::run_as(host_support::kOther, [&] {
      write_file(s + "/out", "the attacker's own file");
      mkdir((s + "/d").c_str(), 0755);
      write_file(s + "/d/out", "the attacker's own file");
      write_file(s + "/in.cod", testing_support::known_stored_form("the attacker's text", 2));
      std::string named = w + "/" + output;
      return (!second_name || link(named.c_str(), (named + ".2").c_str()) == 0) &&
             symlink((w + "/secret").c_str(), (s + "/link").c_str()) == 0 &&
             symlink((w + "/private").c_str(), (s + "/dlink").c_str()) == 0 &&
             symlink((w + "/secret.cod").c_str(), (s + "/in.link").c_str()) == 0;
    });
    ASSERT_TRUE(laid);
    if (roots_file_in_shared_d) {
      ASSERT_EQ(chmod((s + "/d").c_str(), 01777), 0);
      ASSERT_EQ(unlink((s + "/d/out").c_str()), 0);
      write_file(s + "/d/out", "root's old output");
    }
  }

  std::vector<std::string> environment(const std::string& log) const {
    return file_work_runs::injector_environment(tools, shared(), work.file("state"), log);
  }

  std::string run(const Attack& attack, std::vector<std::string> env) const {
    return file_work_runs::run_driver(root, tools,
                                      {attack.decoding ? "decode" : "encode",
                                       work.file(attack.input), work.file(attack.output), "2"},
                                      env);
  }

  // The watched calls of a run without a move, counted per function.
  std::map<std::string, long> calls_of(const Attack& attack) {
    std::string log = work.file("calls.log");
    unlink(log.c_str());
    std::string output = run(attack, environment(log));
    EXPECT_EQ(without_step(output), attack.refused ? "cannot create\n" : "ok\n") << attack.what;
    return file_work_runs::call_counts(log);
  }

  // Each watched call in turn, the swap made just before it.
  void swap_at_every_call(const Attack& attack, bool second_name) {
    lay_out(second_name, attack.output, attack.roots_file_in_shared_d);
    std::map<std::string, long> calls = calls_of(attack);
    ASSERT_FALSE(calls.empty()) << attack.what;
    int swaps = 0;
    for (const auto& [call, count] : calls) {
      for (long nth = 1; nth <= count; ++nth) {
        lay_out(second_name, attack.output, attack.roots_file_in_shared_d);
        unlink(work.file("result/out").c_str());
        std::string acts = work.file("acts.log");
        unlink(acts.c_str());
        std::vector<std::string> env = environment("/dev/null");
        env.push_back("MARROW_ACT_CALL=" + call);
        env.push_back("MARROW_ACT_NTH=" + std::to_string(nth));
        env.push_back("MARROW_ACT=exchange " + work.file(attack.swapped) + " " +
                      work.file(attack.link));
        env.push_back("MARROW_ACT_AS=" + std::to_string(attacker) + ":" +
                      std::to_string(attacker_group));
        env.push_back("MARROW_ACT_LOG=" + acts);
        std::string output = run(attack, env);
        std::string label = std::string(attack.what) + (second_name ? ", two names" : "") +
                            ": swapped before " + call + " #" + std::to_string(nth) + ": " + output;
        bool swapped = read_file(acts) == "done\n";
        if (swapped) ++swaps;
        check(attack, output, label, swapped);
      }
    }
    // Some swaps happen: a run the first swap turned away makes fewer calls.
    EXPECT_GT(swaps, 0) << attack.what;
    std::printf("%s%s: %d swaps\n", attack.what, second_name ? ", two names" : "", swaps);
  }

  // Where an encode that said "ok" put root's encoded text: "encoded" when the regular file at the
  // output's name holds it, or, after a swap, the one at the name swapped with it (the program
  // writes the file it opened, wherever the swap moved it).
  std::string written(const Attack& attack, bool swapped) const {
    std::string wanted = testing_support::known_stored_form(kPlain, 2);
    std::string at_name = regular_content(work.file(attack.output));
    if (at_name == wanted) return "encoded";
    if (!swapped) return at_name;
    std::string moved = attack.link + attack.output.substr(attack.swapped.size());
    std::string at_moved = regular_content(work.file(moved));
    return at_moved == wanted ? "encoded" : at_name + "; at " + moved + ": " + at_moved;
  }

  // `swapped`: the attacker's swap was made during the run.
  void check(const Attack& attack, const std::string& output, const std::string& label,
             bool swapped = false) const {
    EXPECT_EQ(state_of(work.file("secret")), "0:0 384 " + kSecret) << label;
    EXPECT_EQ(state_of(work.file("private/out")), "0:0 384 " + kSecret) << label;
    EXPECT_EQ(state_of(work.file("secret.cod")),
              "0:0 384 " + testing_support::known_stored_form(kSecret, 2))
        << label;
    std::string said = without_step(output);
    EXPECT_TRUE(said == "ok\n" || said == "cannot create\n" || said == "cannot open\n") << label;
    if (!attack.decoding) {
      if (output == "ok\n") {
        EXPECT_EQ(written(attack, swapped), "encoded") << label;
      }
      return;
    }
    // What root decoded is the attacker's file, never root's.
    std::string decoded = read_file(work.file(attack.output));
    EXPECT_EQ(decoded.find("secret"), std::string::npos) << label;
    if (output == "ok\n") {
      EXPECT_EQ(decoded, "the attacker's text") << label;
    }
  }

  // A run of `who`'s encode with the injector watching `watched`, and the attacker's move, when
  // given, made before that call, what came of it written to `acts` when named; copies go under
  // `state_home`, by default the fixture's. The mover has the tests' group alone (the injector
  // drops the others), so that a folder of that group is his to change.
  std::string encode_as(const People& who, const std::string& output, const std::string& watched,
                        const std::string& log, const std::string& move = "",
                        const Call& before = {}, const std::string& acts = "",
                        const std::string& state_home = "") const {
    std::vector<std::string> env = file_work_runs::injector_environment(
        tools, watched, state_home.empty() ? work.file("state") : state_home, log);
    if (!move.empty()) {
      env.push_back("MARROW_ACT_CALL=" + before.function);
      env.push_back("MARROW_ACT_NTH=" + std::to_string(before.nth));
      env.push_back("MARROW_ACT=" + move);
      env.push_back("MARROW_ACT_AS=" + std::to_string(attacker) + ":" +
                    std::to_string(people.group));
      if (!acts.empty()) env.push_back("MARROW_ACT_LOG=" + acts);
    }
    return file_work_runs::run_driver(who, tools, {"encode", work.file("in/plain"), output, "2"},
                                      env);
  }

  // A folder of the tests' group, made afresh.
  std::string group_folder(const std::string& name, mode_t mode, uid_t owner) const {
    std::string folder = work.file(name);
    remove_tree(folder);
    mkdir(folder.c_str(), 0700);
    EXPECT_EQ(chown(folder.c_str(), owner, people.group), 0);
    chmod(folder.c_str(), mode);
    return folder;
  }

  // Where the writer may write a log of calls.
  std::string writers_log() {
    mkdir(work.file("logs").c_str(), 0777);
    chmod(work.file("logs").c_str(), 0777);
    std::string log = work.file("logs/calls.log");
    unlink(log.c_str());
    return log;
  }

  KernelRulesOff rules_off;
  // Not in /tmp, which the state folder may not be in.
  TempFolder work{"/var/tmp"};
  Tools tools;
  People people;
  People root;
  uid_t attacker = 0;
  gid_t attacker_group = 0;
};

TEST_F(Attacks, ALinkSwappedInAtAnyMomentNeverLeadsRootsWorkToRootsFiles) {
  const Attack attacks[] = {
      {"the output's name", false, "in/plain", "s/out", "s/out", "s/link", true},
      {"a folder on the output's way", false, "in/plain", "s/d/out", "s/d", "s/dlink"},
      {"root's own file in a shared folder on the way", false, "in/plain", "s/d/out", "s/d",
       "s/dlink", false, true},
      {"the input's name", true, "s/in.cod", "result/out", "s/in.cod", "s/in.link"},
  };
  for (const Attack& attack : attacks) {
    swap_at_every_call(attack, false);
    // The attacker's file with a second name is written over in place, not renamed over; root's
    // with a second name the attacker gave it in a shared folder is refused at once.
    if (!attack.decoding && !attack.roots_file_in_shared_d) swap_at_every_call(attack, true);
  }
}

TEST_F(Attacks, AnAttackersLinkToRootsFilesIsNeitherReadNorWritten) {
  lay_out(false);
  const Attack attacks[] = {
      {"an input", true, "s/in.link", "result/out", "", ""},
      {"an output", false, "in/plain", "s/link", "", ""},
      {"a folder on the output's way", false, "in/plain", "s/dlink/out", "", ""},
  };
  for (const Attack& attack : attacks) {
    std::string output = run(attack, environment("/dev/null"));
    EXPECT_EQ(without_step(output), attack.decoding ? "cannot open\n" : "cannot create\n")
        << attack.what;
    check(attack, output, attack.what);
    EXPECT_FALSE(exists(work.file("result/out"))) << attack.what;
  }
}

// The owner narrows the output to 0600 just before each watched call of an encode over it, as
// at "premere invio per avviare" or during a long one; the output ends 0600 whenever that was.
TEST_F(Attacks, AModeNarrowedWhileTheProgramWorksIsTheOneKept) {
  std::string folder = work.file("own");
  for (bool second_name : {false, true}) {
    auto lay = [&] {
      remove_tree(folder);
      mkdir(folder.c_str(), 0755);
      ASSERT_EQ(chown(folder.c_str(), people.writer, people.writer_group), 0);
      write_file(folder + "/out", "the writer's old content");
      chmod((folder + "/out").c_str(), 0644);
      ASSERT_EQ(chown((folder + "/out").c_str(), people.writer, people.writer_group), 0);
      if (second_name) {
        ASSERT_EQ(link((folder + "/out").c_str(), (folder + "/out.2").c_str()), 0);
      }
    };
    auto env = [&](const std::string& log) {
      return file_work_runs::injector_environment(tools, folder, work.file("state"), log);
    };
    std::vector<std::string> args = {"encode", work.file("in/plain"), folder + "/out", "2"};
    lay();
    // Where the writer may write the log.
    mkdir(work.file("logs").c_str(), 0777);
    chmod(work.file("logs").c_str(), 0777);
    std::string log = work.file("logs/calls.log");
    unlink(log.c_str());
    ASSERT_EQ(file_work_runs::run_driver(people, tools, args, env(log)), "ok\n");
    std::map<std::string, long> calls = file_work_runs::call_counts(log);
    ASSERT_FALSE(calls.empty());
    for (const auto& [call, count] : calls) {
      for (long nth = 1; nth <= count; ++nth) {
        lay();
        std::vector<std::string> narrowed = env("/dev/null");
        narrowed.push_back("MARROW_ACT_CALL=" + call);
        narrowed.push_back("MARROW_ACT_NTH=" + std::to_string(nth));
        narrowed.push_back("MARROW_ACT=chmod 600 " + folder + "/out");
        std::string output = file_work_runs::run_driver(people, tools, args, narrowed);
        std::string label = std::string(second_name ? "written in place" : "renamed") +
                            ", narrowed before " + call + " #" + std::to_string(nth);
        EXPECT_EQ(output, "ok\n") << label;
        EXPECT_EQ(read_file(folder + "/out"), testing_support::known_stored_form(kPlain, 2))
            << label;
        EXPECT_EQ(mode_of(folder + "/out"), 0600u) << label;
      }
    }
  }
}

// An attacker's file or FIFO in a shared folder, and his hard link there to root's file, are
// neither written nor replaced by root, whatever the kernel says; what the kernel's value 1
// allows (the folder owner's file, a folder only a group may write, one that is not sticky)
// still is.
TEST_F(Attacks, AnotherUsersFileOrFifoOrALinkInASharedFolderIsNeverWritten) {
  enum class Plant { file, fifo, hard_link };
  struct Case {
    const char* what;
    mode_t folder_mode;
    bool attackers_folder;
    Plant plant;
    bool written;
    std::string refusal = "";  // the step, when not written
  };
  const Case cases[] = {
      {"an attacker's 0666 file in a shared folder", 01777, false, Plant::file, false,
       kOthersFileRefused},
      {"an attacker's FIFO in a shared folder, read", 01777, false, Plant::fifo, false,
       kOthersFileRefused},
      {"an attacker's link to root's 0600 file in a shared folder", 01777, false, Plant::hard_link,
       false, kLinkedFileRefused},
      {"the folder owner's file in a shared folder", 01777, true, Plant::file, true},
      {"a file in a sticky folder only a group may write", 01770, false, Plant::file, true},
      {"a FIFO in a sticky folder only a group may write, read", 01770, false, Plant::fifo, true},
      {"a file in a folder writable by all, not sticky", 0777, false, Plant::file, true},
  };
  std::string encoded = testing_support::known_stored_form(kPlain, 2);
  for (const Case& c : cases) {
    std::string folder = group_folder("s", c.folder_mode, c.attackers_folder ? attacker : 0);
    std::string out = folder + "/out";
    std::string secret = work.file("secret");
    ASSERT_TRUE(host_support::run_as(host_support::kOther, [&] {
      if (c.plant == Plant::hard_link) return link(secret.c_str(), out.c_str()) == 0;
      if (c.plant == Plant::fifo) return mkfifo(out.c_str(), 0622) == 0;
      write_file(out, "the attacker's own file");
      return chmod(out.c_str(), 0666) == 0;
    })) << c.what;
    std::string before = c.plant == Plant::fifo ? "" : state_of(out);  // a FIFO's open waits
    std::unique_ptr<FifoReader> reader;
    if (c.plant == Plant::fifo) {
      reader = std::make_unique<FifoReader>(out, attacker, people.group);
      ASSERT_TRUE(reader->ready()) << c.what;
    }
    std::string output = encode_as(root, out, folder, "");
    EXPECT_EQ(output, c.written ? "ok\n" : "cannot create\n" + c.refusal + "\n") << c.what;
    EXPECT_EQ(state_of(work.file("secret")), "0:0 384 " + kSecret) << c.what;
    if (reader) {
      EXPECT_EQ(reader->received(), c.written ? encoded : "") << c.what;
    } else if (!c.written) {
      EXPECT_EQ(state_of(out), before) << c.what;
    } else {
      EXPECT_EQ(read_file(out), encoded) << c.what;
      EXPECT_EQ(state_of(out).substr(0, before.find(' ')), before.substr(0, before.find(' ')))
          << c.what;  // still the attacker's, as it was
    }
  }
}

// The attacker puts his file, or a hard link to root's file, at the name root writes to, before
// each call in turn: root's data never reaches a file of his, and root's file is never written.
TEST_F(Attacks, AFileOrLinkPlantedAtAnyMomentNeverGetsRootsData) {
  std::string folder = shared();
  std::string out = folder + "/out";
  std::string planted = folder + "/planted";
  struct Move {
    const char* what;
    std::string move;
    const std::string& refusal;  // the step a write it stops fails at
  };
  const Move moves[] = {
      {"his 0666 file renamed in", "rename " + planted + " " + out, kOthersFileRefused},
      {"a hard link to root's file", "link " + work.file("secret") + " " + out, kLinkedFileRefused},
  };
  auto lay = [&] {
    remove_tree(folder);
    mkdir(folder.c_str(), 01777);
    chmod(folder.c_str(), 01777);
    return host_support::run_as(host_support::kOther, [&] {
      write_file(planted, "the attacker's own file");
      return chmod(planted.c_str(), 0666) == 0;
    });
  };
  std::string encoded = testing_support::known_stored_form(kPlain, 2);
  for (const auto& [what, move, refusal] : moves) {
    ASSERT_TRUE(lay());
    std::string log = work.file("calls.log");
    unlink(log.c_str());
    ASSERT_EQ(encode_as(root, out, folder, log), "ok\n") << what;
    std::vector<Call> calls = calls_in_order(log);
    ASSERT_FALSE(calls.empty()) << what;
    int made = 0;
    for (const Call& call : calls) {
      ASSERT_TRUE(lay());
      std::string acts = work.file("acts.log");
      unlink(acts.c_str());
      std::string output = encode_as(root, out, folder, "", move, call, acts);
      std::string label = std::string(what) + " before " + call.function + " #" +
                          std::to_string(call.nth) + ": " + output;
      if (read_file(acts) == "done\n") ++made;
      EXPECT_TRUE(output == "ok\n" || output == "cannot create\n" + refusal + "\n") << label;
      EXPECT_EQ(state_of(work.file("secret")), "0:0 384 " + kSecret) << label;
      for (const std::string& name : testing_support::names_in(folder)) {
        struct stat info;
        ASSERT_EQ(lstat((folder + "/" + name).c_str(), &info), 0) << label;
        if (info.st_uid == attacker) {
          EXPECT_EQ(read_file(folder + "/" + name), "the attacker's own file") << label << name;
        }
      }
      if (output == "ok\n") {
        EXPECT_EQ(state_of(out), "0:0 420 " + encoded) << label;
      }
    }
    // The attacker's move was made, at least where the name was still free.
    EXPECT_GT(made, 0) << what;
    std::printf("%s: %d moves made of %zu\n", what, made, calls.size());
  }
}

// The owner of a group-shared file takes the writer's permission away (chmod 600) before each
// call of a write in place in turn, at the prompt that waits for Enter among them: up to the
// moment the writing starts it is refused and the file stays as it was, after it the write goes
// on, as an editor's would.
TEST_F(Attacks, WritePermissionTakenAwayBeforeTheWritingStartsIsRefused) {
  std::string folder;
  std::string out;
  auto lay = [&] {
    folder = group_folder("team", 0770, 0);
    out = folder + "/out";
    write_file(out, "the owner's old content");
    ASSERT_EQ(chown(out.c_str(), attacker, people.group), 0);
    ASSERT_EQ(chmod(out.c_str(), 0660), 0);
  };
  lay();
  std::string watched = folder + ":" + work.file("in");
  std::string log = writers_log();
  ASSERT_EQ(encode_as(people, out, watched, log), "ok\n");
  std::vector<Call> calls = calls_in_order(log);
  auto first = [&](const char* function) {
    size_t at = 0;
    while (at < calls.size() && calls[at].function != function) ++at;
    return at;
  };
  size_t writing = first("write");
  ASSERT_LT(writing, calls.size());
  // The driver reads the input first, where the dialogue waits for Enter.
  ASSERT_LT(first("read"), writing);
  std::string encoded = testing_support::known_stored_form(kPlain, 2);
  for (size_t at = 0; at < calls.size(); ++at) {
    lay();
    // The writer's program cannot become the owner: the test makes the owner's move for him.
    MoveOnRequest owner(work.file("logs"), [&] { chmod(out.c_str(), 0600); });
    ASSERT_TRUE(owner.ready());
    std::string output = encode_as(people, out, watched, "", owner.act(), calls[at]);
    std::string label = "taken away before " + calls[at].function + " #" +
                        std::to_string(calls[at].nth) + ": " + output;
    EXPECT_TRUE(owner.finish()) << label;
    if (at < writing) {
      EXPECT_TRUE(without_step(output) == "cannot create\n" ||
                  output.find("permesso negato. Nessun file \xe8 stato scritto") !=
                      std::string::npos)
          << label;
      EXPECT_EQ(read_file(out), "the owner's old content") << label;
    } else {
      EXPECT_EQ(output, "ok\n") << label;
      EXPECT_EQ(read_file(out), encoded) << label;
    }
    EXPECT_EQ(mode_of(out), 0600u) << label;
  }
}

// Another user takes every name a copy could have beside the writer's file, which is written in
// place: the copy goes to the writer's state folder, or, where that is refused, nothing is
// written. Taking the last free name at any moment stops nothing either.
TEST_F(Attacks, CopyNamesTakenBesideAFileNeverStopAWriteInPlace) {
  std::string folder;
  std::string out;
  std::string state = work.file("writers-state");
  std::string spare;
  auto lay = [&](int planted) {
    folder = group_folder("team", 01770, 0);
    out = folder + "/out";
    spare = folder + "/spare";
    write_file(out, "the writer's old content");
    ASSERT_EQ(chown(out.c_str(), people.writer, people.writer_group), 0);
    ASSERT_EQ(link(out.c_str(), (folder + "/out.2").c_str()), 0);
    ASSERT_TRUE(host_support::run_as(host_support::kOther, [&] {
      write_file(spare, "taken");
      for (int number = 0; number < planted; ++number) {
        write_file(copy_name(out, number), "taken");
      }
      return true;
    }));
    remove_tree(state);
    mkdir(state.c_str(), 0700);
    ASSERT_EQ(chown(state.c_str(), people.writer, people.writer_group), 0);
  };
  auto untouched = [&](int planted) {
    for (int number = 0; number < planted; ++number) {
      if (read_file(copy_name(out, number)) != "taken") return false;
    }
    return true;
  };
  std::string encoded = testing_support::known_stored_form(kPlain, 2);
  auto encode = [&](const std::string& state_home, const std::string& log, const std::string& move,
                    const Call& before) {
    return encode_as(people, out, folder + ":" + state, log, move, before, "", state_home);
  };

  lay(1000);
  ASSERT_EQ(encode(state, "", "", {}), "ok\n");
  EXPECT_EQ(read_file(out), encoded);
  EXPECT_EQ(read_file(folder + "/out.2"), encoded);
  EXPECT_TRUE(untouched(1000));
  EXPECT_EQ(testing_support::names_in(state + "/marrowtindale"), std::vector<std::string>{});

  lay(1000);
  std::string emptied = "/tmp/marrowtindale-never-made-" + std::to_string(getpid());
  ASSERT_EQ(without_step(encode(emptied, "", "", {})), "cannot create\n");
  EXPECT_EQ(read_file(out), "the writer's old content");
  EXPECT_TRUE(untouched(1000));
  EXPECT_FALSE(exists(emptied));

  lay(999);
  std::string log = writers_log();
  ASSERT_EQ(encode(state, log, "", {}), "ok\n");
  std::vector<Call> calls = calls_in_order(log);
  ASSERT_FALSE(calls.empty());
  int takes = 0;
  for (size_t at = 0; at < calls.size(); ++at) {
    // Of a run of the same call (a look-up or a rename for each of the thousand names), its
    // first and last.
    const Call& call = calls[at];
    if (at > 0 && at + 1 < calls.size() && calls[at - 1].function == call.function &&
        calls[at + 1].function == call.function) {
      continue;
    }
    lay(999);
    // The writer's program cannot become the other user: the test moves his file for him, and
    // as he could, never over a name that is taken (the writer's copy, by then).
    std::string last = copy_name(out, 999);
    bool taken = false;
    MoveOnRequest other(work.file("logs"), [&] {
      taken = renameat2(AT_FDCWD, spare.c_str(), AT_FDCWD, last.c_str(), RENAME_NOREPLACE) == 0;
    });
    ASSERT_TRUE(other.ready());
    std::string output = encode(state, "", other.act(), call);
    std::string label = "the last name taken before " + call.function + " #" +
                        std::to_string(call.nth) + ": " + output;
    EXPECT_TRUE(other.finish()) << label;
    if (taken) ++takes;
    EXPECT_EQ(output, "ok\n") << label;
    EXPECT_EQ(read_file(out), encoded) << label;
    EXPECT_TRUE(untouched(taken ? 1000 : 999)) << label;
    EXPECT_EQ(exists(spare), !taken) << label;
    EXPECT_EQ(testing_support::names_in(state + "/marrowtindale"), std::vector<std::string>{})
        << label;
  }
  // The last name was taken, at least before the writer's copy took it.
  EXPECT_GT(takes, 0);
  std::printf("the last name taken in %d runs\n", takes);
}

// Just before root's file is reopened to be written in place, the attacker puts a regular file
// of his at its name, by renaming it there or by swapping in a hard link to it: the reopened
// file is not the one checked, so nothing is written.
TEST_F(Attacks, AFilePutInPlaceOfTheCheckedOneBeforeItIsReopenedIsNeverWritten) {
  std::string folder;
  std::string out;
  auto lay = [&] {
    folder = group_folder("team", 0770, 0);
    out = folder + "/out";
    write_file(out, "root's old content");
    ASSERT_EQ(link(out.c_str(), (folder + "/out.2").c_str()), 0);
    ASSERT_TRUE(host_support::run_as(host_support::kOther, [&] {
      write_file(folder + "/planted", "the attacker's own file");
      return chmod((folder + "/planted").c_str(), 0666) == 0 &&
             link((folder + "/planted").c_str(), (folder + "/planted.2").c_str()) == 0;
    }));
  };
  lay();
  std::string log = work.file("calls.log");
  unlink(log.c_str());
  ASSERT_EQ(encode_as(root, out, folder, log), "ok\n");
  Call reopen;
  int opens = 0;
  for (const Call& call : calls_in_order(log)) {
    if (call.function == "openat" && call.path == out) {
      reopen = call;
      ++opens;
    }
  }
  ASSERT_GE(opens, 2);  // the walk's, then the reopen
  const std::pair<const char*, std::string> moves[] = {
      {"renamed over it", "rename " + folder + "/planted " + out},
      {"a hard link swapped in", "exchange " + out + " " + folder + "/planted.2"},
  };
  for (const auto& [what, move] : moves) {
    lay();
    EXPECT_EQ(without_step(encode_as(root, out, folder, "", move, reopen)), "cannot create\n")
        << what;
    EXPECT_EQ(read_file(folder + "/out.2"), "root's old content") << what;
    std::string attackers = exists(folder + "/planted") ? folder + "/planted" : out;
    EXPECT_EQ(read_file(attackers), "the attacker's own file") << what;
  }
}

}  // namespace
