// The state folder, where the copy of a file written over in place goes when the file's own
// folder takes no new name: refused when anyone but the user could change it or a folder on the
// way to it, as root too, and found where the XDG rule puts it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "files/files.h"
#include "files/state_folder.h"
#include "host/host_support.h"
#include "support/pty_session.h"

namespace {

using files::Created;
using files::OutputFile;
using host_support::mode_of;
using host_support::run_as;
using testing_support::TempFolder;

process::PlainWaiter waiter;

constexpr const char* kOld = "old content, longer than the new one";

void give(const std::string& path, const char* user, const char* group, mode_t mode) {
  ASSERT_EQ(chown(path.c_str(), host_support::uid_of(user), host_support::gid_of(group)), 0);
  ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

// What a create said: "ready", or the step that failed and its errno.
std::string said(const process::Result<Created>& created) {
  if (created.ok()) return created.value == Created::ready ? "ready" : "same file";
  return std::string(created.outcome.step()) + " " + std::strerror(created.outcome.error());
}

const std::string kRefused = std::string(files::kNotPrivate) + " " + std::strerror(EPERM);

// A folder made immutable for the test's length: root may add no name there either, and may
// still write the files in it.
class Immutable {
 public:
  explicit Immutable(const std::string& folder)
      : fd_(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    int flags = 0;
    ready_ = fd_ >= 0 && ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0;
    flags |= FS_IMMUTABLE_FL;
    ready_ = ready_ && ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ~Immutable() {
    int flags = 0;
    if (ready_ && ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
      flags &= ~FS_IMMUTABLE_FL;
      ioctl(fd_, FS_IOC_SETFLAGS, &flags);
    }
    if (fd_ >= 0) close(fd_);
  }
  Immutable(const Immutable&) = delete;
  Immutable& operator=(const Immutable&) = delete;
  bool ready() const { return ready_; }

 private:
  int fd_;
  bool ready_ = false;
};

class StateFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0 || !host_support::ensure_people()) GTEST_SKIP() << "needs root";
    chmod(base.path().c_str(), 0755);
    // A closed folder: the writer may write the file in it, not add a name beside it.
    mkdir(closed().c_str(), 0755);
    base.write("closed/out", kOld);
    give(closed() + "/out", host_support::kWriter, host_support::kWriter, 0644);
  }
  std::string closed() const { return base.file("closed"); }

  // The writer's encode over the closed folder's file with this environment: what create said,
  // and the file written when it was ready.
  std::string write_as(const std::string& user, const std::vector<std::string>& env,
                       const std::string& run_in = "") {
    int said_pipe[2];
    if (pipe(said_pipe) != 0) return "no pipe";
    std::string out = closed() + "/out";
    bool ran = run_as(user, [&] {
      unsetenv("XDG_STATE_HOME");
      for (const std::string& setting : env) putenv(const_cast<char*>(setting.c_str()));
      if (!run_in.empty() && chdir(run_in.c_str()) != 0) return false;
      OutputFile file(waiter);
      process::Result<Created> created = file.create(out, nullptr);
      std::string what = said(created);
      if (what == "ready") {
        const std::string text = "new";
        if (!file.write(reinterpret_cast<const uint8_t*>(text.data()), text.size()).ok() ||
            !file.commit().ok()) {
          what = "failed to write";
        }
      }
      return write(said_pipe[1], what.data(), what.size()) == static_cast<ssize_t>(what.size());
    });
    close(said_pipe[1]);
    std::string what;
    char buffer[256];
    for (ssize_t n; (n = read(said_pipe[0], buffer, sizeof buffer)) > 0;) what.append(buffer, n);
    close(said_pipe[0]);
    return ran ? what : "did not run: " + what;
  }

  TempFolder base{"/var/tmp"};
};

// Root may open any folder, so only the owner's check stands between it and another user's
// state folder (a HOME left as that user's, say).
TEST_F(StateFolder, RootIsRefusedAnotherUsersStateFolderAtTheOwnersCheck) {
  std::string home = base.file("state");
  mkdir(home.c_str(), 0755);
  std::string copies = home + "/marrowtindale";
  mkdir(copies.c_str(), 0700);
  give(copies, host_support::kOther, host_support::kOther, 0700);
  Immutable fixed(closed());
  if (!fixed.ready()) GTEST_SKIP() << "the file system under /var/tmp has no immutable folders";
  EXPECT_EQ(write_as("", {"XDG_STATE_HOME=" + home}), kRefused);
  EXPECT_EQ(base.read("closed/out"), kOld);
  EXPECT_EQ(mode_of(copies), 0700u);
  EXPECT_EQ(testing_support::names_in(copies), std::vector<std::string>{});
}

// Every folder from the root to the state folder, as the kernel reaches it, is the user's or
// root's and writable by no one else, but a sticky one of root's and one whose group is the
// user's alone. The first case is the README's old example, XDG_STATE_HOME=/var/tmp/$USER-state,
// where another user made that folder first, open to all, and put in it, as the state folder,
// a link to the user's ~/pub.
TEST_F(StateFolder, AFolderOnTheWayThatAnotherUserMayChangeIsRefused) {
  const char* writer = host_support::kWriter;
  const char* other = host_support::kOther;
  const char* shared_group = host_support::kGroup;
  struct Case {
    const char* what;
    const char* owner;  // of the state home
    const char* group;  //
    mode_t mode;        //
    bool above_others;  // the folder that holds it is the other user's
    std::string setup;  // a command on the state home, $S, and the user's home, $H
    bool through_link;  // XDG_STATE_HOME names it through a link of root's
    bool accepted;
    // The folder above, a sticky one of root's but where said.
    const char* above_owner = "root";
    mode_t above_mode = 01777;
  };
  const Case cases[] = {
      {"another user's folder open to all, its state folder a link to the user's ~/pub", other,
       other, 0777, false, "ln -s \"$H/pub\" \"$S/marrowtindale\"", false, false},
      {"the user's own folder open to all", writer, writer, 0777, false, "", false, false},
      {"the user's own folder writable by a shared group", writer, shared_group, 0775, false, "",
       false, false},
      {"the user's own folder writable by the user's own group", writer, writer, 0775, false, "",
       false, true},
      {"the same with an ACL that lets another user write", writer, writer, 0775, false,
       std::string("setfacl -m u:") + other + ":rwx \"$S\"", false, false},
      {"the user's own folder in another user's", writer, writer, 0700, true, "", false, false},
      {"the user's own folder in a sticky one of root's", writer, writer, 0700, false, "", false,
       true},
      {"another user's folder open to all, named through a link", other, other, 0777, false, "",
       true, false},
      {"the user's own folder in one of root's open to all, not sticky", writer, writer, 0700,
       false, "", false, false, "root", 0777},
      {"the user's own folder in a sticky one of another user's", writer, writer, 0700, false, "",
       false, false, other, 01777},
  };
  for (const Case& c : cases) {
    TempFolder place("/var/tmp");
    chmod(place.path().c_str(), 0755);
    std::string sticky = place.file("shared");
    mkdir(sticky.c_str(), 0700);
    give(sticky, c.above_owner, c.above_owner, c.above_mode);
    std::string holder = sticky;
    if (c.above_others) {
      holder = sticky + "/theirs";
      mkdir(holder.c_str(), 0755);
      give(holder, other, other, 0755);
    }
    std::string state = holder + "/state";
    mkdir(state.c_str(), 0700);
    give(state, c.owner, c.group, c.mode);
    TempFolder home("/var/tmp");
    give(home.path(), writer, writer, 0755);
    mkdir(home.file("pub").c_str(), 0755);
    give(home.file("pub"), writer, writer, 0755);
    if (!c.setup.empty()) {
      ASSERT_EQ(std::system(("S='" + state + "' H='" + home.path() + "'; " + c.setup).c_str()), 0)
          << c.what;
    }
    std::string named = state;
    if (c.through_link) {
      named = place.file("link");
      ASSERT_EQ(symlink(state.c_str(), named.c_str()), 0);
    }
    std::vector<std::string> before = testing_support::names_in(state);
    base.write("closed/out", kOld);
    std::string result = write_as(writer, {"XDG_STATE_HOME=" + named, "HOME=" + home.path()});
    if (c.accepted) {
      EXPECT_EQ(result, "ready") << c.what;
      EXPECT_EQ(base.read("closed/out"), "new") << c.what;
      EXPECT_EQ(mode_of(state + "/marrowtindale"), 0700u) << c.what;
    } else {
      EXPECT_EQ(result, kRefused) << c.what;
      EXPECT_EQ(base.read("closed/out"), kOld) << c.what;
      EXPECT_EQ(testing_support::names_in(state), before) << c.what;
    }
    EXPECT_EQ(mode_of(home.file("pub")), 0755u) << c.what;
    EXPECT_EQ(testing_support::names_in(home.file("pub")), std::vector<std::string>{}) << c.what;
  }
}

// A folder that a link's text leads through is looked a name up in too: another user who may
// change it may point the link elsewhere later, though the state folder it reaches today is the
// user's own in a sticky folder of root's. The same state folder reached by root's link alone
// is taken.
TEST_F(StateFolder, AFolderALinkLeadsThroughThatAnotherUserMayChangeIsRefused) {
  const char* writer = host_support::kWriter;
  const char* other = host_support::kOther;
  struct Case {
    const char* what;
    const char* link_text;  // of root's link that XDG_STATE_HOME names
    bool accepted;
  };
  const Case cases[] = {
      {"through the other user's folder and link", "theirs/m", false},
      {"straight to it", "shared/state", true},
  };
  for (const Case& c : cases) {
    TempFolder place("/var/tmp");
    chmod(place.path().c_str(), 0755);
    std::string sticky = place.file("shared");
    mkdir(sticky.c_str(), 01777);
    chmod(sticky.c_str(), 01777);
    std::string state = sticky + "/state";
    mkdir(state.c_str(), 0700);
    give(state, writer, writer, 0700);
    std::string theirs = place.file("theirs");
    mkdir(theirs.c_str(), 0755);
    give(theirs, other, other, 0755);
    ASSERT_EQ(symlink(state.c_str(), (theirs + "/m").c_str()), 0);
    ASSERT_EQ(
        lchown((theirs + "/m").c_str(), host_support::uid_of(other), host_support::gid_of(other)),
        0);
    std::string named = place.file("via");
    ASSERT_EQ(symlink(c.link_text, named.c_str()), 0);
    TempFolder home("/var/tmp");
    give(home.path(), writer, writer, 0755);
    base.write("closed/out", kOld);
    std::string result = write_as(writer, {"XDG_STATE_HOME=" + named, "HOME=" + home.path()});
    if (c.accepted) {
      EXPECT_EQ(result, "ready") << c.what;
      EXPECT_EQ(base.read("closed/out"), "new") << c.what;
    } else {
      EXPECT_EQ(result, kRefused) << c.what;
      EXPECT_EQ(base.read("closed/out"), kOld) << c.what;
      EXPECT_EQ(testing_support::names_in(state), std::vector<std::string>{}) << c.what;
    }
  }
}

// The XDG rule: a relative XDG_STATE_HOME is no setting, and the default under the home holds.
TEST_F(StateFolder, ARelativeStateHomeIsIgnoredForTheOneUnderTheHome) {
  const char* writer = host_support::kWriter;
  TempFolder home("/var/tmp");
  give(home.path(), writer, writer, 0755);
  TempFolder here("/var/tmp");
  give(here.path(), writer, writer, 0755);
  std::string result =
      write_as(writer, {"XDG_STATE_HOME=relative/state", "HOME=" + home.path()}, here.path());
  EXPECT_EQ(result, "ready");
  EXPECT_EQ(base.read("closed/out"), "new");
  EXPECT_EQ(mode_of(home.file(".local/state/marrowtindale")), 0700u);
  EXPECT_EQ(here.names(), std::vector<std::string>{});
}

}  // namespace
