#include "process/standard_descriptors.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace {

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_rdev == b.st_rdev;
}

// In a child, since the test runner's own descriptors must stay as they are: closes `closed`,
// calls the function, and exits with a bit set for each descriptor that is not as it should be
// (bit 3 when the function's answer is wrong).
int run_child(const std::vector<int>& closed, const char* device, bool expected) {
  pid_t pid = fork();
  if (pid == 0) {
    struct stat before[3], null;
    for (int fd = 0; fd < 3; ++fd) fstat(fd, &before[fd]);
    stat("/dev/null", &null);
    for (int fd : closed) close(fd);
    int wrong = process::open_missing_standard_descriptors(device).ok() == expected ? 0 : 8;
    for (int fd = 0; fd < 3; ++fd) {
      bool was_closed = std::find(closed.begin(), closed.end(), fd) != closed.end();
      struct stat now;
      int flags = fcntl(fd, F_GETFL);
      if (was_closed && !expected) continue;
      if (flags == -1 || fstat(fd, &now) != 0) {
        wrong |= 1 << fd;
      } else if (was_closed) {
        int mode = fd == 0 ? O_RDONLY : O_WRONLY;
        if (!same_file(now, null) || (flags & O_ACCMODE) != mode) wrong |= 1 << fd;
      } else if (!same_file(now, before[fd])) {
        wrong |= 1 << fd;
      }
    }
    _exit(wrong);
  }
  int status = -1;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

TEST(StandardDescriptors, ClosedOnesGoToTheNullDeviceOthersStay) {
  const std::vector<int> cases[] = {{}, {0}, {1}, {2}, {0, 1}, {1, 2}, {0, 2}, {0, 1, 2}};
  for (const std::vector<int>& closed : cases) {
    std::string shown;
    for (int fd : closed) shown += std::to_string(fd) + " ";
    EXPECT_EQ(run_child(closed, "/dev/null", true), 0) << "closed: " << shown;
  }
}

TEST(StandardDescriptors, ADeviceThatWillNotOpenIsSaid) {
  EXPECT_EQ(run_child({1}, "/nonexistent/null", false), 0);
  EXPECT_EQ(run_child({}, "/nonexistent/null", true), 0);
}

}  // namespace
