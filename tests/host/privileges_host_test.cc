// Set-id bits and file capabilities on another user's content. Root encodes into a file of
// `dario` that carries bits dario could not give it (dario:root 2755, a set-uid one, or a
// cap_net_raw capability), while dario, just before each watched call in turn, appends his own
// code to every file of that name he may write: the temporary once it is his, or the old file
// itself while it is written over in place. Whatever he wrote, the file at the name never ends
// with a set-id bit or a capability, and root is told in one line that it lost them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "host/file_work_runs.h"
#include "host/host_support.h"
#include "support/known_encodings.h"
#include "support/pty_session.h"

namespace {

using file_work_runs::People;
using file_work_runs::read_file;
using file_work_runs::remove_tree;
using file_work_runs::Tools;
using file_work_runs::write_file;

const std::string kPlain = "root's plain text, to be encoded";
const char* const kWithheld =
    " Il file non \xe8 tuo: l'ho scritto senza i suoi bit set-id e le sue capacit\xe0.";

struct Bits {
  const char* what;
  mode_t mode;
  bool capability;
};

const Bits kBits[] = {
    {"set-gid, group root", 02755, false},
    {"set-uid", 04755, false},
    {"set-uid and set-gid", 06755, false},
    {"a capability", 0755, true},
};

// What of the file would run with more than its owner has: its set-id bits and capability.
std::string privileges_of(const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return "missing";
  std::string said = "mode " + std::to_string(info.st_mode & 07777);
  if (lgetxattr(path.c_str(), "security.capability", nullptr, 0) >= 0) said += ", a capability";
  return said;
}

class Privileges : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0 || !host_support::ensure_people()) GTEST_SKIP() << "needs root";
    if (std::system("command -v setcap >/dev/null") != 0) GTEST_SKIP() << "needs setcap";
    chmod(work.path().c_str(), 0755);
    root.writer_groups = {0};
    dario = host_support::uid_of(host_support::kOther);
    dario_group = host_support::gid_of(host_support::kOther);
    write_file(work.file("plain"), kPlain);
  }

  std::string folder() const { return work.file("home"); }
  std::string output() const { return folder() + "/dati"; }

  // Dario's folder and his file in it, with bits that root gave it; a second name sends the
  // write in place.
  void lay_out(const Bits& bits, bool linked) {
    remove_tree(folder());
    mkdir(folder().c_str(), 0755);
    ASSERT_EQ(chown(folder().c_str(), dario, dario_group), 0);
    write_file(output(), "dario's old program");
    ASSERT_EQ(chown(output().c_str(), dario, 0), 0);
    ASSERT_EQ(chmod(output().c_str(), bits.mode), 0);
    if (bits.capability) {
      ASSERT_EQ(std::system(("setcap cap_net_raw=ep '" + output() + "'").c_str()), 0);
    }
    if (linked) {
      ASSERT_EQ(link(output().c_str(), (folder() + "/dati.2").c_str()), 0);
    }
  }

  std::string encode(std::vector<std::string> env, const People* who = nullptr) const {
    return file_work_runs::run_driver(who ? *who : root, tools,
                                      {"encode", work.file("plain"), output(), "2"}, env);
  }

  testing_support::TempFolder work{"/var/tmp"};
  Tools tools;
  People root;
  uid_t dario = 0;
  gid_t dario_group = 0;
};

TEST_F(Privileges, AnotherUsersFileNeverKeepsSetIdBitsOrACapabilityOnNewContent) {
  for (const Bits& bits : kBits) {
    for (bool linked : {false, true}) {
      std::string what = std::string(bits.what) + (linked ? ", written in place" : ", renamed");
      lay_out(bits, linked);
      std::string log = work.file("calls.log");
      unlink(log.c_str());
      std::string quiet = encode(file_work_runs::injector_environment(tools, folder(), "", log));
      EXPECT_EQ(quiet, "ok\n" + std::string(kWithheld) + "\n") << what;
      EXPECT_EQ(read_file(output()), testing_support::known_stored_form(kPlain, 2)) << what;
      EXPECT_EQ(privileges_of(output()), "mode " + std::to_string(bits.mode & 0777)) << what;
      std::map<std::string, long> calls = file_work_runs::call_counts(log);
      ASSERT_FALSE(calls.empty()) << what;
      int writes = 0;
      int temporary_writes = 0;
      for (const auto& [call, count] : calls) {
        for (long nth = 1; nth <= count; ++nth) {
          lay_out(bits, linked);
          std::string acts = work.file("acts.log");
          unlink(acts.c_str());
          std::vector<std::string> env = file_work_runs::injector_environment(tools, folder(), "");
          env.push_back("MARROW_ACT_CALL=" + call);
          env.push_back("MARROW_ACT_NTH=" + std::to_string(nth));
          env.push_back("MARROW_ACT=fill " + folder() + " dati");
          env.push_back("MARROW_ACT_AS=" + std::to_string(dario) + ":" +
                        std::to_string(dario_group));
          env.push_back("MARROW_ACT_LOG=" + acts);
          std::string output_said = encode(env);
          std::string label = what + ", dario writing before " + call + " #" + std::to_string(nth) +
                              ": " + output_said;
          std::string made = read_file(acts);
          if (made.size() >= 5 && made.compare(made.size() - 5, 5, "done\n") == 0) ++writes;
          // The program's temporary beside the file, once it was dario's.
          if (made.find("wrote .dati") != std::string::npos) ++temporary_writes;
          EXPECT_EQ(output_said.substr(0, 3), "ok\n") << label;
          EXPECT_EQ(privileges_of(output()), "mode " + std::to_string(bits.mode & 0777)) << label;
        }
      }
      // Dario wrote some of the files he aimed at: on the rename path, the temporary once it was
      // his, as well as the old file.
      EXPECT_GT(writes, 0) << what;
      if (!linked) {
        EXPECT_GT(temporary_writes, 0) << what;
      }
      std::printf("%s: %d writes by the other user, %d to the temporary\n", what.c_str(), writes,
                  temporary_writes);
    }
  }
}

// Root's own set-id file and an ordinary writer's own set-gid one of his own group keep their
// bits, renamed or in place, and nothing is said of them.
TEST_F(Privileges, TheWritersOwnSetIdFileKeepsItsBitsSilently) {
  const People writer = file_work_runs::look_up_people();
  const People* const writers[] = {&root, &writer};
  for (const People* who : writers) {
    for (bool linked : {false, true}) {
      std::string what = std::string(who == &root ? "root's" : "the writer's") +
                         (linked ? ", written in place" : ", renamed");
      remove_tree(folder());
      mkdir(folder().c_str(), 0755);
      ASSERT_EQ(chown(folder().c_str(), who->writer, who->writer_group), 0);
      write_file(output(), "the writer's old program");
      // The writer's own group, which he may give a set-gid file.
      ASSERT_EQ(chown(output().c_str(), who->writer, who->writer_group), 0);
      ASSERT_EQ(chmod(output().c_str(), 06755), 0);
      if (linked) {
        ASSERT_EQ(link(output().c_str(), (folder() + "/dati.2").c_str()), 0);
      }
      EXPECT_EQ(encode(file_work_runs::injector_environment(tools, folder(), ""), who), "ok\n")
          << what;
      EXPECT_EQ(privileges_of(output()), "mode 3565") << what;  // 06755
    }
  }
}

}  // namespace
