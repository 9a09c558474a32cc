// Output files on real file systems made for the test: full ones, and files mounted over
// others, by root and by an ordinary user.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "files/files.h"
#include "host/host_support.h"
#include "support/pty_session.h"

namespace {

using files::Created;
using files::OutputFile;
using files::Remains;
using host_support::Mount;
using host_support::run_as;
using testing_support::TempFolder;

// Files here are written without a console to hear signals through.
process::PlainWaiter waiter;

// True only when the call succeeded and its value is Created::ready. A call that succeeds with
// another value counts as a failure, so the cases can chain this with && before they write
// anything.
bool ready(const process::Result<Created>& created) {
  return created.ok() && created.value == Created::ready;
}

// Passes the text's size, not a terminating zero, and is true only when the write reports ok.
bool write_text(OutputFile& out, const std::string& text) {
  return out.write(reinterpret_cast<const uint8_t*>(text.data()), text.size()).ok();
}

// Every user the cases run as: root, and an ordinary one who owns the files written.
std::vector<std::string> writers() {
  return {"", host_support::kWriter};
}

// An empty user stands for root, who already owns what the test made, so nothing changes. The
// group is looked up by the user's own name, so a group of that name must exist, as useradd -U
// makes one. A failed ASSERT returns from this helper only; the caller goes on.
void give_to(const std::string& path, const std::string& user) {
  if (user.empty()) return;
  ASSERT_EQ(
      chown(path.c_str(), host_support::uid_of(user.c_str()), host_support::gid_of(user.c_str())),
      0);
}

class HostFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // Root is checked first, so without it no user is looked up or made. Skipping here also skips
    // the test body.
    if (geteuid() != 0 || !host_support::ensure_people()) GTEST_SKIP() << "needs root";
    // A child that has become an ordinary user must be able to pass through this folder to reach
    // the files under it. Adding names directly in it stays with root.
    chmod(folder.path().c_str(), 0755);
  }
  TempFolder folder;
};

// Uses every inode of the file system, so that no new name can be made in it.
void fill_inodes(const std::string& disk) {
  // Ends only when open fails. The fillers are empty, so names run out while bytes are still free,
  // and any error other than ENOSPC fails the test.
  for (int i = 0;; ++i) {
    int fd = open((disk + "/filler" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0644);
    if (fd < 0) {
      ASSERT_EQ(errno, ENOSPC);
      return;
    }
    close(fd);
  }
}

// The old file is 1 MiB on an 8 MiB disk, so its size is no obstacle: the refusal comes from the
// inodes. The case runs for a file with one name and for one with two.
TEST_F(HostFiles, ATemporaryTheFullDiskRefusesIsAFailureAndTheOldFileStaysWhole) {
  const std::string old_content(1 << 20, 'o');
  for (const std::string& writer : writers()) {
    for (bool linked : {false, true}) {
      // Each pass uses the same folder again: the Mount goes out of scope at the end of the pass
      // and takes the files with it, and mkdir failing on later passes does no harm.
      std::string disk = folder.file("disk");
      mkdir(disk.c_str(), 0755);
      // The limit of 64 inodes keeps fill_inodes short.
      Mount mount("tmpfs", disk, "tmpfs", 0, "size=8m,nr_inodes=64,mode=0755");
      ASSERT_TRUE(mount.ready());
      // Must follow the mount: it is the root of the new file system that the writer needs, not
      // the folder it covers.
      give_to(disk, writer);
      folder.write("disk/old", old_content);
      give_to(disk + "/old", writer);
      if (linked) {
        ASSERT_EQ(link((disk + "/old").c_str(), (disk + "/other").c_str()), 0);
      }
      fill_inodes(disk);
      // Taken after the filling, so the fillers are in the list and only a name that create left
      // behind or removed makes a difference.
      std::vector<std::string> before = testing_support::names_in(disk);
      // The work runs in a forked child, where a failed expectation would not reach this process,
      // so the answer comes back as the returned bool.
      bool refused = run_as(writer, [&] {
        OutputFile out(waiter);
        return out.create(disk + "/old", nullptr).outcome.error() == ENOSPC;
      });
      EXPECT_TRUE(refused) << writer << " linked " << linked;
      EXPECT_EQ(folder.read("disk/old"), old_content) << writer << " linked " << linked;
      EXPECT_EQ(testing_support::names_in(disk), before) << writer << " linked " << linked;
    }
  }
}

// A file that is a mount point cannot be replaced by a rename (EBUSY), even in the writer's own
// folder, so the content has to go through the file itself.
TEST_F(HostFiles, AFileMountedOverAnotherIsWrittenInPlace) {
  for (const std::string& writer : writers()) {
    std::string shown = folder.file("shown");
    std::string hidden = folder.file("hidden");
    mkdir(shown.c_str(), 0755);
    mkdir(hidden.c_str(), 0755);
    give_to(shown, writer);
    // A bind mount of a file needs an existing file to cover.
    folder.write("shown/out", "covered, never written");
    folder.write("hidden/source", "old content, longer than the new");
    give_to(hidden + "/source", writer);
    // With MS_BIND the file system type is not used, hence the null.
    Mount mount(hidden + "/source", shown + "/out", nullptr, MS_BIND, "");
    ASSERT_TRUE(mount.ready());
    bool written = run_as(writer, [&] {
      OutputFile out(waiter);
      return ready(out.create(shown + "/out", nullptr)) && write_text(out, "new") &&
             out.commit().ok();
    });
    EXPECT_TRUE(written) << writer;
    // Read by its other path, which still leads to the mounted file. The new text is shorter than
    // the old, so an exact "new" also shows that no tail of the old content remains.
    EXPECT_EQ(folder.read("hidden/source"), "new") << writer;
    EXPECT_EQ(testing_support::names_in(shown), std::vector<std::string>{"out"}) << writer;
  }
}

// Collects standard output only, unless the command redirects more into it. The exit status is not
// looked at, and a pipe that cannot be opened gives an empty string.
std::string output_of(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return output;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  pclose(pipe);
  return output;
}

// Compares the raw status of system() with 0, so a command that exits with another code or dies by
// a signal fails the test. The ASSERT leaves this helper only.
void run(const std::string& command) {
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// All that a file gives away: owner, group, mode, ACL and every extended attribute with its
// value, as root reads them.
std::string access_of(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return "missing";
  // The mask 07777 keeps the set-id and sticky bits and drops the file type. The mode is printed
  // in decimal: 0640 shows as 416. Errors of getfacl join the text, so they are compared too.
  std::string all = std::to_string(info.st_uid) + ":" + std::to_string(info.st_gid) + " " +
                    std::to_string(info.st_mode & 07777) + "\n" +
                    output_of("getfacl -cn '" + path + "' 2>&1");
  char names[4096];
  ssize_t size = llistxattr(path.c_str(), names, sizeof names);
  // The names lie one after another, each ended by a zero byte: "user.note" takes 10 bytes, so the
  // next name starts at 10. A failed call gives -1 and the loop does not run.
  for (ssize_t at = 0; at < size; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
    char value[4096];
    // A value that cannot be read, or is longer than the buffer, is recorded as empty.
    ssize_t length = lgetxattr(path.c_str(), names + at, value, sizeof value);
    all += std::string(names + at) + "=" + std::string(value, length > 0 ? length : 0) + "\n";
  }
  return all;
}

// Each case takes access_of before and after the replacement and compares them whole, so a lost
// attribute fails it as much as an added permission.
TEST_F(HostFiles, AReplacedFileKeepsItsAclAttributesAndSetIdBitsAndGivesNoMore) {
  struct Case {
    const char* what;
    mode_t mode;
    std::string setup;  // a command on the file, $F
    bool owned_by_other;
  };
  const std::string dario = host_support::kOther;
  const Case cases[] = {
      {"acl", 0640, "setfacl -m u:" + dario + ":rw-,g::r--,m::rw- $F", false},
      {"user attribute", 0644, "setfattr -n user.note -v kept $F", false},
      {"acl and attribute, hard-linked", 0660,
       "setfacl -m u:" + dario + ":r-- $F && setfattr -n user.note -v kept $F && ln $F $F.link",
       false},
      {"setuid", 04755, "true", false},
      {"setgid", 02755, "true", false},
      {"setuid and setgid", 06755, "true", false},
      {"setuid, not executable", 04644, "true", false},
      {"another user's, shared with an acl", 0660,
       "setfacl -m u:" + std::string(host_support::kWriter) + ":rw-,g::r-- $F", true},
  };
  for (const std::string& writer : writers()) {
    for (const Case& c : cases) {
      // A fresh folder for each case, because some setups leave a second name, $F.link, beside the
      // file.
      TempFolder place;
      // Open to everyone, so that the writer can add names here even when the file is another
      // user's.
      chmod(place.path().c_str(), 0777);
      std::string out = place.file("out");
      place.write("out", "old content, longer than the new one");
      give_to(out, c.owned_by_other ? dario : writer);
      // When root writes, the other user's file also gets the shared group, so the case shows that
      // a group other than the owner's own is kept.
      if (writer.empty() && c.owned_by_other) {
        ASSERT_EQ(chown(out.c_str(), host_support::uid_of(dario.c_str()),
                        host_support::gid_of(host_support::kGroup)),
                  0);
      }
      // After the chown calls, because changing the owner clears set-id bits, and before the
      // setup, because a chmod on a file with an ACL would change the ACL's mask.
      chmod(out.c_str(), c.mode);
      run("F='" + out + "'; " + c.setup);
      // Taken once the setup is complete, so the ACL, the attributes and the second name are part
      // of what must come through unchanged.
      std::string before = access_of(out);
      std::vector<std::string> names = place.names();
      bool written = run_as(writer, [&] {
        OutputFile file(waiter);
        return ready(file.create(out, nullptr)) && write_text(file, "new") && file.commit().ok();
      });
      std::string label = std::string(c.what) + " by " + (writer.empty() ? "root" : writer);
      EXPECT_TRUE(written) << label;
      EXPECT_EQ(place.read("out"), "new") << label;
      EXPECT_EQ(access_of(out), before) << label;
      EXPECT_EQ(place.names(), names) << label;
    }
  }
}

// Takes every free byte of the file system the folder is on.
bool fill_disk(const std::string& folder) {
  // If this open fails, the first write fails with an error other than ENOSPC and the function
  // returns false, so a disk that was never filled is not reported as full.
  int fd = open((folder + "/filler").c_str(), O_CREAT | O_WRONLY | O_APPEND, 0644);
  static const char block[4096] = {};
  while (write(fd, block, sizeof block) > 0) {
  }
  // Read before close, which may change errno.
  bool full = errno == ENOSPC;
  close(fd);
  return full;
}

// The room the copy over the old file needs is reserved before the old file is touched: when
// the disk cannot give it, the old file stays whole and nothing is left beside it.
TEST_F(HostFiles, ACopyOverTheOldFileThatWouldNotFitLeavesTheOldFileWholeAndNoCopy) {
  struct Case {
    const char* what;
    std::string name;
    std::string old_content;
    bool backup_there;  // the user's own "name~" already exists
  };
  // 255 bytes is the longest name Linux allows, so no name made by adding to this one, such as a
  // "~" at its end, can exist.
  const std::string longest(255, 'n');
  const Case cases[] = {
      {"an empty old file", "out", "", false},
      {"a longer old file", "out", std::string(9000, 'o'), false},
      {"a backup of the user's is there", "out", "", true},
      {"the longest name", longest, "", false},
  };
  // Fits the 1 MiB disk once. After the filler has taken the rest there is no room for another
  // 300000 bytes, and the 9000 of the longer old file do not make up for it.
  const std::string content(300000, 'n');
  for (const std::string& writer : writers()) {
    for (const Case& c : cases) {
      std::string disk = folder.file("disk");
      mkdir(disk.c_str(), 0755);
      Mount mount("tmpfs", disk, "tmpfs", 0, "size=1m,mode=0755");
      ASSERT_TRUE(mount.ready());
      give_to(disk, writer);
      std::string out = disk + "/" + c.name;
      folder.write("disk/" + c.name, c.old_content);
      give_to(out, writer);
      // A second name, so that the file is written over in place.
      ASSERT_EQ(link(out.c_str(), (disk + "/link").c_str()), 0);
      if (c.backup_there) folder.write("disk/" + c.name + "~", "the user's own");
      std::string label = std::string(c.what) + " by " + (writer.empty() ? "root" : writer);
      bool told = run_as(writer, [&] {
        OutputFile file(waiter);
        // Trouble in the preparation returns false, so it cannot pass for the refusal that commit
        // is expected to give.
        if (!ready(file.create(out, nullptr)) || !write_text(file, content) || !fill_disk(disk)) {
          return false;
        }
        // Checked in the child, since the OutputFile exists only there.
        return file.commit().error() == ENOSPC && file.remains() == Remains::old_file &&
               file.kept_result().empty();
      });
      EXPECT_TRUE(told) << label;
      EXPECT_EQ(folder.read("disk/" + c.name), c.old_content) << label;
      if (c.backup_there) {
        EXPECT_EQ(folder.read("disk/" + c.name + "~"), "the user's own") << label;
      }
      // The filler stays until the unmount, so it is expected here. The list is sorted because
      // vectors compare in order and the file's name may fall before or after the others.
      std::vector<std::string> names = {c.name, "filler", "link"};
      if (c.backup_there) names.push_back(c.name + "~");
      std::sort(names.begin(), names.end());
      EXPECT_EQ(testing_support::names_in(disk), names) << label;
    }
  }
}

// A folder the writer may not add a name to: the copy goes to the writer's state folder, made
// private when missing, and never to one that a reboot empties, nor to one someone else owns;
// where it is refused, nothing is made. One of the writer's own that others may write is
// narrowed to 0700.
TEST_F(HostFiles, TheCopyOfAFileInAClosedFolderGoesToTheStateFolder) {
  enum class Found { none, own_open_to_all, anothers };
  struct Case {
    const char* what;
    std::string parent;  // of the state folder
    bool through_home;   // XDG_STATE_HOME unset: under HOME/.local/state
    Found found;         // a folder already there
    bool written;
  };
  const Case cases[] = {
      {"the state folder", "/var/tmp", false, Found::none, true},
      {"the default under home", "/var/tmp", true, Found::none, true},
      {"a state folder of the writer's that anyone may write", "/var/tmp", false,
       Found::own_open_to_all, true},
      {"a state folder of another user's", "/var/tmp", false, Found::anothers, false},
      {"a state folder in /tmp", "/tmp", false, Found::none, false},
      {"a state folder in /tmp, under home", "/tmp", true, Found::none, false},
      {"a state folder in memory", "/dev/shm", false, Found::none, false},
  };
  const std::string writer = host_support::kWriter;
  for (const Case& c : cases) {
    // Made under the case's own parent, since the kind of file system and the path of the state
    // folder decide whether it is accepted.
    TempFolder state(c.parent);
    give_to(state.path(), writer);
    // The XDG default for an unset XDG_STATE_HOME is .local/state under HOME.
    std::string copies = state.path() + (c.through_home ? "/.local/state" : "") + "/marrowtindale";
    // The cases with a folder already there do not go through home, so its parent exists and one
    // mkdir is enough.
    if (c.found != Found::none) {
      mkdir(copies.c_str(), 0777);
      // mkdir's mode is cut by the umask, so the wanted bits are set again exactly.
      chmod(copies.c_str(), c.found == Found::anothers ? 0700 : 0777);
      give_to(copies, c.found == Found::anothers ? host_support::kOther : writer);
    }
    std::vector<std::string> before = testing_support::names_in(state.path());
    std::string closed = folder.file("closed");
    // Root owns this folder, so the writer can change the content of its own file in it but cannot
    // add or rename a name.
    mkdir(closed.c_str(), 0755);
    folder.write("closed/out", "old content, longer than the new one");
    give_to(closed + "/out", writer);
    bool done = run_as(writer, [&] {
      // The environment is changed in the child only, so no case sees the settings of the one
      // before.
      if (c.through_home) {
        unsetenv("XDG_STATE_HOME");
        setenv("HOME", state.path().c_str(), 1);
      } else {
        setenv("XDG_STATE_HOME", state.path().c_str(), 1);
      }
      OutputFile file(waiter);
      process::Result<Created> result = file.create(closed + "/out", nullptr);
      // The refusal must come from create itself, before any content is handed over.
      if (!c.written) return !result.ok();
      return ready(result) && write_text(file, "new") && file.commit().ok();
    });
    EXPECT_TRUE(done) << c.what;
    EXPECT_EQ(folder.read("closed/out"), c.written ? "new" : "old content, longer than the new one")
        << c.what;
    EXPECT_EQ(testing_support::names_in(closed), std::vector<std::string>{"out"}) << c.what;
    // After a commit the folder is private, whether it was made or found open, and the copy is
    // gone from it.
    if (c.written) {
      struct stat info;
      ASSERT_EQ(stat(copies.c_str(), &info), 0) << c.what;
      EXPECT_EQ(info.st_mode & 07777, 0700u) << c.what;
      EXPECT_EQ(testing_support::names_in(copies), std::vector<std::string>{}) << c.what;
    } else {
      EXPECT_EQ(testing_support::names_in(state.path()), before) << c.what;
      if (c.found == Found::anothers) {
        EXPECT_EQ(testing_support::names_in(copies), std::vector<std::string>{}) << c.what;
      }
    }
  }
}

// A file its owner made read-only is not replaced, though the folder would let a rename do it.
TEST_F(HostFiles, AReadOnlyFileInAFolderTheWriterMayWriteIsNotReplaced) {
  // Only the ordinary writer is tried: root is not held back by mode bits.
  const std::string writer = host_support::kWriter;
  for (mode_t mode : {0444, 0400, 0555}) {
    TempFolder own("/var/tmp");
    give_to(own.path(), writer);
    own.write("out", "kept as it is");
    give_to(own.file("out"), writer);
    chmod(own.file("out").c_str(), mode);
    bool refused = run_as(writer, [&] {
      OutputFile file(waiter);
      // EACCES must come from create, though the writer owns both the folder and the file.
      return file.create(own.file("out"), nullptr).outcome.error() == EACCES;
    });
    EXPECT_TRUE(refused) << mode;
    EXPECT_EQ(own.read("out"), "kept as it is") << mode;
    EXPECT_EQ(own.names(), std::vector<std::string>{"out"}) << mode;
  }
}

}  // namespace
