// The file systems of the disks users plug in, made as small images and mounted for one test
// through the FUSE drivers Debian packages and the kernel's own where it has them: on each, a
// new file, a replace, a write in place (over a file mounted on another, which takes no
// rename) and a decode say "ok" and leave the right bytes and no other name. These file
// systems keep no owner or mode of each file (FAT's fchmod is ENOSYS; exFAT's does nothing),
// have no hard links nor a rename that never replaces, and some answer fstat on an O_PATH
// descriptor of a file renamed over with ENOENT.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/file_work_runs.h"
#include "host/host_support.h"
#include "support/known_encodings.h"
#include "support/pty_session.h"

namespace {

using file_work_runs::read_file;
using file_work_runs::write_file;
using testing_support::TempFolder;

struct Kind {
  const char* make;     // makes the file system on the image $I
  const char* mount;    // mounts it on $M, from the image $I or the loop device $D
  const char* unmount;  // from $M
  bool loop;            // needs a loop device
  bool fuse;            // needs /dev/fuse
  const char* tools;    // the commands it runs, each of which must be there
  const char* kernel;   // the kernel's type, which /proc/filesystems must list; or none
};

bool quiet(const std::string& command) {
  return std::system(("{ " + command + "; } >/dev/null 2>&1").c_str()) == 0;
}

bool kernel_has(const std::string& type) {
  std::ifstream listed("/proc/filesystems");
  for (std::string line; std::getline(listed, line);) {
    if (line.substr(line.find('\t') + 1) == type) return true;
  }
  return false;
}

// Why the machine cannot make this disk, or nothing.
std::string missing(const Kind& kind) {
  if (geteuid() != 0) return "needs root";
  if (kind.fuse && access("/dev/fuse", R_OK | W_OK) != 0) return "needs /dev/fuse";
  if (kind.loop && access("/dev/loop-control", R_OK | W_OK) != 0) return "needs a loop device";
  if (kind.kernel && !kernel_has(kind.kernel)) {
    return std::string("the kernel has no ") + kind.kernel;
  }
  std::istringstream tools(kind.tools);
  for (std::string tool; tools >> tool;) {
    if (!quiet("command -v " + tool)) return "needs " + tool;
  }
  return "";
}

// A 64 MiB image with the file system, mounted; unmounted, and its loop device detached, at the
// end whatever happened.
class Disk {
 public:
  explicit Disk(const Kind& kind) : kind_(kind), folder_("/var/tmp") {
    mkdir(mount_point().c_str(), 0755);
    std::string image = folder_.file("image");
    if (!quiet("truncate -s 64M '" + image + "'")) return;
    if (!quiet(with_names(kind.make))) return;
    if (kind.loop) {
      FILE* pipe = popen(("losetup --find --show '" + image + "' 2>/dev/null").c_str(), "r");
      char line[256] = {};
      if (!pipe) return;
      bool read_it = fgets(line, sizeof line, pipe) != nullptr;
      pclose(pipe);
      if (!read_it) return;
      device_ = std::string(line).substr(0, std::string(line).find('\n'));
    }
    mounted_ = quiet(with_names(kind.mount));
  }
  ~Disk() {
    if (mounted_ && !quiet(with_names(kind_.unmount))) {
      umount2(mount_point().c_str(), MNT_DETACH);
    }
    if (!device_.empty()) quiet("losetup -d " + device_);
  }
  Disk(const Disk&) = delete;
  Disk& operator=(const Disk&) = delete;

  bool ready() const { return mounted_; }
  std::string mount_point() const { return folder_.file("disk"); }
  std::string file(const std::string& name) const { return mount_point() + "/" + name; }

 private:
  std::string with_names(const char* command) const {
    return "I='" + folder_.file("image") + "' D='" + device_ + "' M='" + mount_point() + "'; " +
           command;
  }

  Kind kind_;
  TempFolder folder_;
  std::string device_;
  bool mounted_ = false;
};

const std::string kPlain = "root's plain text, on a plugged-in disk";

class PluggedDisks : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    root.writer_groups = {0};
    chmod(work.path().c_str(), 0755);
    write_file(work.file("plain"), kPlain);
  }

  std::string run(const std::string& how, const std::string& input, const std::string& output) {
    return file_work_runs::run_driver(root, tools, {how, input, output, "2"},
                                      {"XDG_STATE_HOME=" + work.file("state")});
  }

  // The four kinds of work on the disk, each with its words and bytes.
  void work_on(const Kind& kind) {
    std::string why = missing(kind);
    if (!why.empty()) GTEST_SKIP() << why;
    Disk disk(kind);
    ASSERT_TRUE(disk.ready());
    const std::string encoded = testing_support::known_stored_form(kPlain, 2);

    EXPECT_EQ(run("encode", work.file("plain"), disk.file("new")), "ok\n") << "a new file";
    EXPECT_EQ(read_file(disk.file("new")), encoded) << "a new file";

    write_file(disk.file("old"), "an old file, longer than what replaces it");
    EXPECT_EQ(run("encode", work.file("plain"), disk.file("old")), "ok\n") << "a replace";
    EXPECT_EQ(read_file(disk.file("old")), encoded) << "a replace";

    write_file(disk.file("shown"), "covered, never written");
    write_file(disk.file("hidden"), "old content, longer than the new one");
    {
      host_support::Mount over(disk.file("hidden"), disk.file("shown"), nullptr, MS_BIND, "");
      ASSERT_TRUE(over.ready());
      EXPECT_EQ(run("encode", work.file("plain"), disk.file("shown")), "ok\n") << "in place";
    }
    EXPECT_EQ(read_file(disk.file("hidden")), encoded) << "in place";

    EXPECT_EQ(run("decode", disk.file("new"), disk.file("decoded")), "ok\n") << "a decode";
    EXPECT_EQ(read_file(disk.file("decoded")), kPlain) << "a decode";
    EXPECT_EQ(run("decode", disk.file("old"), disk.file("decoded")), "ok\n") << "a decode over";
    EXPECT_EQ(read_file(disk.file("decoded")), kPlain) << "a decode over";

    EXPECT_EQ(testing_support::names_in(disk.mount_point()),
              (std::vector<std::string>{"decoded", "hidden", "new", "old", "shown"}));
  }

  TempFolder work{"/var/tmp"};
  file_work_runs::Tools tools;
  file_work_runs::People root;
};

TEST_F(PluggedDisks, ExfatThroughFuse) {
  work_on({"mkfs.exfat \"$I\"", "mount.exfat-fuse \"$D\" \"$M\"", "umount \"$M\"", true, true,
           "mkfs.exfat mount.exfat-fuse losetup", nullptr});
}

TEST_F(PluggedDisks, FatThroughFuse) {
  work_on({"mkfs.fat \"$I\"", "fusefat -o rw+ \"$I\" \"$M\"", "fusermount -u \"$M\"", false, true,
           "mkfs.fat fusefat fusermount", nullptr});
}

TEST_F(PluggedDisks, NtfsThroughFuse) {
  work_on({"mkntfs -F -Q \"$I\"", "ntfs-3g \"$I\" \"$M\"", "umount \"$M\"", false, true,
           "mkntfs ntfs-3g", nullptr});
}

TEST_F(PluggedDisks, FatInTheKernel) {
  work_on({"mkfs.fat \"$I\"", "mount -t vfat \"$D\" \"$M\"", "umount \"$M\"", true, false,
           "mkfs.fat losetup", "vfat"});
}

TEST_F(PluggedDisks, ExfatInTheKernel) {
  work_on({"mkfs.exfat \"$I\"", "mount -t exfat \"$D\" \"$M\"", "umount \"$M\"", true, false,
           "mkfs.exfat losetup", "exfat"});
}

// A file system that cannot keep an owner, a mode or an attribute, as the injector plays it by
// failing the first such call with each errno such a system gives: the replace goes on by
// renaming only where the new file, as fstat shows it then, grants nobody more than the old one
// did, and otherwise writes the old file in place, which keeps all it had (a later call that
// works would hide a wrong rename's owner or mode: the inode tells the two ways apart). Root
// writes, so that owners may be given.
TEST_F(PluggedDisks, MetadataTheDiskCannotKeepNeverWidensTheFile) {
  if (!host_support::ensure_people()) GTEST_SKIP() << "needs root";
  struct Case {
    const char* what;
    const char* call;  // the call that fails
    mode_t mode;       // the old file's
    bool writers;      // the old file is the writer's, in the tests' group; else root's
    bool attribute;    // the old file has a user.note attribute
    bool renamed;      // else written in place
  };
  const Case cases[] = {
      {"a mode that would widen a 0400 file", "fchmod", 0400, false, false, false},
      {"a mode equal to the temporary's", "fchmod", 0600, false, false, true},
      {"a mode narrower than the old file's", "fchmod", 0644, false, false, true},
      {"another user's owner and group", "fchown", 0644, true, false, false},
      {"an attribute", "fsetxattr", 0644, false, true, false},
  };
  const int errors[] = {ENOSYS, EOPNOTSUPP, EPERM};
  const file_work_runs::People people = file_work_runs::look_up_people();
  const std::string folder = work.file("disk");
  const std::string out = folder + "/out";
  const std::string encoded = testing_support::known_stored_form(kPlain, 2);
  for (const Case& c : cases) {
    for (int error : errors) {
      std::string label =
          std::string(c.what) + ", " + c.call + " failing with " + strerrorname_np(error);
      file_work_runs::remove_tree(folder);
      mkdir(folder.c_str(), 0755);
      write_file(out, "the old file, which keeps all it had");
      ASSERT_EQ(chown(out.c_str(), c.writers ? people.writer : 0, c.writers ? people.group : 0), 0);
      ASSERT_EQ(chmod(out.c_str(), c.mode), 0);
      if (c.attribute) {
        ASSERT_EQ(setxattr(out.c_str(), "user.note", "kept", 4, 0), 0);
      }
      struct stat before;
      ASSERT_EQ(stat(out.c_str(), &before), 0);
      std::vector<std::string> env =
          file_work_runs::injector_environment(tools, folder, work.file("state"));
      env.push_back(std::string("MARROW_FAULT_CALL=") + c.call);
      env.push_back("MARROW_FAULT_NTH=1");
      env.push_back("MARROW_FAULT_ERRNO=" + std::to_string(error));
      EXPECT_EQ(
          file_work_runs::run_driver(root, tools, {"encode", work.file("plain"), out, "2"}, env),
          "ok\n")
          << label;
      EXPECT_EQ(read_file(out), encoded) << label;
      struct stat after;
      ASSERT_EQ(stat(out.c_str(), &after), 0) << label;
      EXPECT_EQ(after.st_ino != before.st_ino, c.renamed) << label;
      EXPECT_EQ(after.st_uid, before.st_uid) << label;
      EXPECT_EQ(after.st_gid, before.st_gid) << label;
      // Renamed, the new file may be narrower (the temporary's 0600), never wider.
      mode_t old_mode = before.st_mode & 07777;
      mode_t new_mode = after.st_mode & 07777;
      EXPECT_EQ(new_mode & ~old_mode, 0u) << label;
      if (!c.renamed) {
        EXPECT_EQ(new_mode, old_mode) << label;
      }
      char note[8] = {};
      EXPECT_EQ(getxattr(out.c_str(), "user.note", note, sizeof note), c.attribute ? 4 : -1)
          << label;
      EXPECT_EQ(testing_support::names_in(folder), std::vector<std::string>{"out"}) << label;
    }
  }
}

}  // namespace
