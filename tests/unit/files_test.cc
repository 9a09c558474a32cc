#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/pty_session.h"

namespace platform {
namespace {

using testing_support::TempFolder;

bool write_text(OutputFile& out, const std::string& text) {
  return out.write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

mode_t mode_of(const std::string& path) {
  struct stat info;
  stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

TEST(InputFile, OpensOnlyRegularFiles) {
  TempFolder folder;
  folder.write("plain", "x");
  mkfifo(folder.file("fifo").c_str(), 0644);
  mkdir(folder.file("dir").c_str(), 0755);
  InputFile plain;
  EXPECT_TRUE(plain.open(folder.file("plain")));
  EXPECT_EQ(plain.size(), 1u);
  for (std::string name : {folder.file("fifo"), folder.file("dir"), std::string("/dev/zero"),
                           folder.file("missing")}) {
    InputFile other;
    EXPECT_FALSE(other.open(name)) << name;
  }
}

TEST(OutputFile, AppearsOnlyWhenCommitted) {
  TempFolder folder;
  folder.write("out", "old");
  {
    OutputFile out;
    ASSERT_EQ(out.create(folder.file("out"), nullptr), CreateResult::ok);
    ASSERT_TRUE(write_text(out, "new content"));
    EXPECT_EQ(folder.read("out"), "old");
    EXPECT_EQ(folder.names().size(), 2u);  // the temporary sits beside it
    ASSERT_TRUE(out.commit());
  }
  EXPECT_EQ(folder.read("out"), "new content");
  EXPECT_EQ(folder.names(), std::vector<std::string>{"out"});
}

TEST(OutputFile, AnAbandonedOutputLeavesNothingAndTouchesNothing) {
  TempFolder folder;
  folder.write("out", "old");
  {
    OutputFile out;
    ASSERT_EQ(out.create(folder.file("out"), nullptr), CreateResult::ok);
    write_text(out, "half");
  }
  {
    OutputFile fresh;
    ASSERT_EQ(fresh.create(folder.file("fresh"), nullptr), CreateResult::ok);
  }
  EXPECT_EQ(folder.read("out"), "old");
  EXPECT_EQ(folder.names(), std::vector<std::string>{"out"});
}

TEST(OutputFile, KeepsTheModeOfAReplacedFileAndUsesTheUmaskForANewOne) {
  TempFolder folder;
  folder.write("kept", "old");
  chmod(folder.file("kept").c_str(), 0640);
  mode_t mask = umask(022);
  for (const char* name : {"kept", "fresh"}) {
    OutputFile out;
    ASSERT_EQ(out.create(folder.file(name), nullptr), CreateResult::ok);
    ASSERT_TRUE(out.commit());
  }
  umask(mask);
  EXPECT_EQ(mode_of(folder.file("kept")), 0640u);
  EXPECT_EQ(mode_of(folder.file("fresh")), 0644u);
}

TEST(OutputFile, FollowsASymbolicLinkToReplaceItsTarget) {
  TempFolder folder;
  mkdir(folder.file("real").c_str(), 0755);
  folder.write("real/target", "old");
  ASSERT_EQ(symlink("real/target", folder.file("link").c_str()), 0);
  OutputFile out;
  ASSERT_EQ(out.create(folder.file("link"), nullptr), CreateResult::ok);
  write_text(out, "new");
  ASSERT_TRUE(out.commit());
  EXPECT_EQ(folder.read("real/target"), "new");
  struct stat info;
  lstat(folder.file("link").c_str(), &info);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
}

TEST(OutputFile, RefusesTheFileBeingReadUnderAnyName) {
  TempFolder folder;
  folder.write("input", "precious");
  ASSERT_EQ(link(folder.file("input").c_str(), folder.file("hard").c_str()), 0);
  ASSERT_EQ(symlink("input", folder.file("soft").c_str()), 0);
  InputFile in;
  ASSERT_TRUE(in.open(folder.file("input")));
  for (const char* name : {"input", "hard", "soft", "./input"}) {
    OutputFile out;
    EXPECT_EQ(out.create(folder.file(name), &in), CreateResult::same_as_input) << name;
  }
  EXPECT_EQ(folder.read("input"), "precious");
}

TEST(OutputFile, CannotCreateOverAFolderOrInAMissingOne) {
  TempFolder folder;
  mkdir(folder.file("dir").c_str(), 0755);
  for (std::string name : {folder.file("dir"), folder.file("nowhere/out")}) {
    OutputFile out;
    EXPECT_EQ(out.create(name, nullptr), CreateResult::cannot_create) << name;
  }
  EXPECT_EQ(folder.names(), std::vector<std::string>{"dir"});
}

TEST(Failures, AreDescribedInItalian) {
  EXPECT_EQ(describe_failure(ENOSPC), "il disco \xe8 pieno");
  EXPECT_EQ(describe_failure(EFBIG), "il file \xe8 troppo grande");
  EXPECT_EQ(describe_failure(12345), "errore di sistema numero 12345");
}

}  // namespace
}  // namespace platform
