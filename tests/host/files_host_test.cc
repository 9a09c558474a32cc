// Output files on real file systems made for the test: full ones, and files mounted over
// others, by root and by an ordinary user.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "host/host_support.h"
#include "platform/files.h"
#include "support/pty_session.h"

namespace {

using host_support::Mount;
using host_support::run_as;
using platform::CreateResult;
using platform::OutputFile;
using testing_support::TempFolder;

bool write_text(OutputFile& out, const std::string& text) {
  return out.write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Every user the cases run as: root, and an ordinary one who owns the files written.
std::vector<std::string> writers() {
  return {"", host_support::kWriter};
}

void give_to(const std::string& path, const std::string& user) {
  if (user.empty()) return;
  ASSERT_EQ(
      chown(path.c_str(), host_support::uid_of(user.c_str()), host_support::gid_of(user.c_str())),
      0);
}

class HostFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0 || !host_support::ensure_people()) GTEST_SKIP() << "needs root";
    chmod(folder.path().c_str(), 0755);
  }
  TempFolder folder;
};

// Uses every inode of the file system, so that no new name can be made in it.
void fill_inodes(const std::string& disk) {
  for (int i = 0;; ++i) {
    int fd = open((disk + "/filler" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0644);
    if (fd < 0) {
      ASSERT_EQ(errno, ENOSPC);
      return;
    }
    close(fd);
  }
}

TEST_F(HostFiles, ATemporaryTheFullDiskRefusesIsAFailureAndTheOldFileStaysWhole) {
  const std::string old_content(1 << 20, 'o');
  for (const std::string& writer : writers()) {
    for (bool linked : {false, true}) {
      std::string disk = folder.file("disk");
      mkdir(disk.c_str(), 0755);
      Mount mount("tmpfs", disk, "tmpfs", 0, "size=8m,nr_inodes=64,mode=0755");
      ASSERT_TRUE(mount.ready());
      give_to(disk, writer);
      folder.write("disk/old", old_content);
      give_to(disk + "/old", writer);
      if (linked) {
        ASSERT_EQ(link((disk + "/old").c_str(), (disk + "/other").c_str()), 0);
      }
      fill_inodes(disk);
      std::vector<std::string> before = testing_support::names_in(disk);
      bool refused = run_as(writer, [&] {
        OutputFile out;
        return out.create(disk + "/old", nullptr) == CreateResult::cannot_create &&
               out.error() == ENOSPC;
      });
      EXPECT_TRUE(refused) << writer << " linked " << linked;
      EXPECT_EQ(folder.read("disk/old"), old_content) << writer << " linked " << linked;
      EXPECT_EQ(testing_support::names_in(disk), before) << writer << " linked " << linked;
    }
  }
}

TEST_F(HostFiles, AFileMountedOverAnotherIsWrittenInPlace) {
  for (const std::string& writer : writers()) {
    std::string shown = folder.file("shown");
    std::string hidden = folder.file("hidden");
    mkdir(shown.c_str(), 0755);
    mkdir(hidden.c_str(), 0755);
    give_to(shown, writer);
    folder.write("shown/out", "covered, never written");
    folder.write("hidden/source", "old content, longer than the new");
    give_to(hidden + "/source", writer);
    Mount mount(hidden + "/source", shown + "/out", nullptr, MS_BIND, "");
    ASSERT_TRUE(mount.ready());
    bool written = run_as(writer, [&] {
      OutputFile out;
      return out.create(shown + "/out", nullptr) == CreateResult::ok && write_text(out, "new") &&
             out.commit();
    });
    EXPECT_TRUE(written) << writer;
    EXPECT_EQ(folder.read("hidden/source"), "new") << writer;
    EXPECT_EQ(testing_support::names_in(shown), std::vector<std::string>{"out"}) << writer;
  }
}

}  // namespace
