#include "process/descriptor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

namespace process {
namespace {

// No program has a descriptor this high open; closing it fails with EBADF.
constexpr int kNeverOpen = 999999;

bool is_open(int fd) {
  return fcntl(fd, F_GETFD) != -1;
}

TEST(Descriptor, ClosedOnceByWhicheverOwnsItLast) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[1]);
  {
    Descriptor first(ends[0]);
    Descriptor second;
    {
      Descriptor moved(std::move(first));
      EXPECT_FALSE(first.valid());
      second = std::move(moved);
    }
    EXPECT_TRUE(is_open(ends[0]));
    EXPECT_EQ(second.get(), ends[0]);
  }
  EXPECT_FALSE(is_open(ends[0]));
}

// After close() the number is free for the next open, which the owner must then leave alone.
TEST(Descriptor, CloseSaysWhatCloseSaidAndReleasesIt) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[1]);
  {
    Descriptor owned(ends[0]);
    EXPECT_TRUE(owned.close().ok());
    EXPECT_FALSE(owned.valid());
    ASSERT_EQ(pipe(ends), 0);
  }
  EXPECT_TRUE(is_open(ends[0]));
  EXPECT_TRUE(is_open(ends[1]));
  close(ends[0]);
  close(ends[1]);

  Descriptor bad(kNeverOpen);
  errno = 0;
  Outcome closed = bad.close();
  EXPECT_EQ(closed.error(), EBADF);
  EXPECT_EQ(closed.step(), "close");
  EXPECT_EQ(errno, EBADF);
  EXPECT_FALSE(bad.valid());
}

// The error that made the owner give up is read after it closed its descriptors.
TEST(Descriptor, ResetLeavesErrnoAsItWas) {
  Descriptor bad(kNeverOpen);
  errno = ENOSPC;
  bad.reset();
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_FALSE(bad.valid());
  {
    Descriptor destroyed(kNeverOpen);
    errno = EIO;
  }
  EXPECT_EQ(errno, EIO);
}

}  // namespace
}  // namespace process
