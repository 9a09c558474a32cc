// An attacker's moves between two of the program's calls. Root encodes and decodes names in a
// shared sticky folder where another user swaps an entry of theirs for a link to root's files
// (renameat2 with RENAME_EXCHANGE, made by that user just before the Nth call of each watched
// function); root's files must come out untouched, and the run must end in "cannot create" or
// "cannot open", or in writing the file it checked. The kernel's own rule for such links is
// turned off meanwhile, so that only the program's rule stands in the way. And an owner who
// narrows the mode of the output while the program works gets that mode at the end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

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
using file_work_runs::write_file;
using testing_support::TempFolder;

constexpr const char* kProtectedSymlinks = "/proc/sys/fs/protected_symlinks";
const std::string kSecret = "root's secret, never to be written or read by others";
const std::string kPlain = "root's plain text, to be encoded";

// Where the saved value of the kernel's rule is kept, under an exclusive lock held while the rule
// is off: test trees run side by side take turns, and a run killed meanwhile leaves the value the
// next one puts back.
std::string rule_lock_path() {
  struct stat info;
  bool run = stat("/run", &info) == 0 && S_ISDIR(info.st_mode);
  return std::string(run ? "/run" : "/tmp") + "/marrowtindale-protected-symlinks.lock";
}

std::string read_rule() {
  std::string value;
  std::ifstream(kProtectedSymlinks) >> value;
  return value;
}

// The kernel's protected_symlinks off for the test's length, then as it was.
class KernelLinkRuleOff {
 public:
  KernelLinkRuleOff()
      : lock_(open(rule_lock_path().c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)) {
    if (lock_ < 0 || flock(lock_, LOCK_EX) != 0) return;
    // A value left by a killed run is the one to put back, not the 0 it left.
    saved_ = read_lock();
    if (saved_.empty()) {
      saved_ = read_rule();
      if (saved_.empty() || !write_lock(saved_)) return;
    }
    std::ofstream(kProtectedSymlinks) << "0";
    off_ = read_rule() == "0";
  }
  ~KernelLinkRuleOff() {
    if (!saved_.empty()) {
      std::ofstream(kProtectedSymlinks) << saved_;
      if (read_rule() == saved_) write_lock("");
    }
    if (lock_ >= 0) close(lock_);
  }
  KernelLinkRuleOff(const KernelLinkRuleOff&) = delete;
  KernelLinkRuleOff& operator=(const KernelLinkRuleOff&) = delete;
  bool off() const { return off_; }

 private:
  std::string read_lock() const {
    char buffer[16];
    ssize_t n = pread(lock_, buffer, sizeof buffer, 0);
    std::string value(buffer, n > 0 ? static_cast<size_t>(n) : 0);
    return value.substr(0, value.find_first_of(" \n"));
  }
  bool write_lock(const std::string& value) const {
    return ftruncate(lock_, 0) == 0 &&
           pwrite(lock_, value.data(), value.size(), 0) == static_cast<ssize_t>(value.size()) &&
           fsync(lock_) == 0;
  }

  int lock_;
  std::string saved_;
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

mode_t mode_of(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// One attack: the name the program is given, the two entries the attacker swaps, and the run.
struct Attack {
  const char* what;
  bool decoding;
  std::string input;   // relative to the work folder
  std::string output;  // relative to the work folder
  std::string swapped;
  std::string link;
};

class Attacks : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0 || !host_support::ensure_people()) GTEST_SKIP() << "needs root";
    if (!rule_off.off()) GTEST_SKIP() << "the kernel's protected_symlinks cannot be turned off";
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
  void lay_out(bool second_name) {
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
      return (!second_name || link((s + "/out").c_str(), (s + "/out.2").c_str()) == 0) &&
             symlink((w + "/secret").c_str(), (s + "/link").c_str()) == 0 &&
             symlink((w + "/private").c_str(), (s + "/dlink").c_str()) == 0 &&
             symlink((w + "/secret.cod").c_str(), (s + "/in.link").c_str()) == 0;
    });
    ASSERT_TRUE(laid);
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
    EXPECT_EQ(output, "ok\n") << attack.what;
    return file_work_runs::call_counts(log);
  }

  // Each watched call in turn, the swap made just before it.
  void swap_at_every_call(const Attack& attack, bool second_name) {
    lay_out(second_name);
    std::map<std::string, long> calls = calls_of(attack);
    ASSERT_FALSE(calls.empty()) << attack.what;
    int swaps = 0;
    for (const auto& [call, count] : calls) {
      for (long nth = 1; nth <= count; ++nth) {
        lay_out(second_name);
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
    EXPECT_TRUE(output == "ok\n" || output == "cannot create\n" || output == "cannot open\n")
        << label;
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

  KernelLinkRuleOff rule_off;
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
      {"the output's name", false, "in/plain", "s/out", "s/out", "s/link"},
      {"a folder on the output's way", false, "in/plain", "s/d/out", "s/d", "s/dlink"},
      {"the input's name", true, "s/in.cod", "result/out", "s/in.cod", "s/in.link"},
  };
  for (const Attack& attack : attacks) {
    swap_at_every_call(attack, false);
    // The attacker's file with a second name is written over in place, not renamed over.
    if (attack.output == "s/out") swap_at_every_call(attack, true);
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
    EXPECT_EQ(output, attack.decoding ? "cannot open\n" : "cannot create\n") << attack.what;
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

}  // namespace
