#include "files/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "process/exit_record.h"
#include "support/temp_folder.h"

namespace files {
namespace {

using testing_support::TempFolder;

// Files here are read and written without a console to hear signals through.
process::PlainWaiter waiter;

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
  InputFile plain(waiter);
  EXPECT_TRUE(plain.open(folder.file("plain")));
  EXPECT_EQ(plain.size(), 1u);
  for (std::string name : {folder.file("fifo"), folder.file("dir"), std::string("/dev/zero"),
                           folder.file("missing")}) {
    InputFile other(waiter);
    EXPECT_FALSE(other.open(name)) << name;
  }
}

TEST(OutputFile, AppearsOnlyWhenCommitted) {
  TempFolder folder;
  folder.write("out", "old");
  {
    OutputFile out(waiter);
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
    OutputFile out(waiter);
    ASSERT_EQ(out.create(folder.file("out"), nullptr), CreateResult::ok);
    write_text(out, "half");
  }
  {
    OutputFile fresh(waiter);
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
    OutputFile out(waiter);
    ASSERT_EQ(out.create(folder.file(name), nullptr), CreateResult::ok);
    ASSERT_TRUE(out.commit());
  }
  umask(mask);
  EXPECT_EQ(mode_of(folder.file("kept")), 0640u);
  EXPECT_EQ(mode_of(folder.file("fresh")), 0644u);
}

std::string acl_of(const std::string& path) {
  std::string output;
  FILE* pipe = popen(("getfacl -cn '" + path + "' 2>&1").c_str(), "r");
  if (!pipe) return output;
  char buffer[1024];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  pclose(pipe);
  return output;
}

TEST(OutputFile, ANewFileInAFolderWithADefaultAclGetsWhatAPlainCreateGives) {
  TempFolder folder;
  ASSERT_EQ(std::system(
                ("setfacl -d -m u::rw-,g::rw-,o::r--,u:4321:rw- '" + folder.path() + "'").c_str()),
            0);
  mode_t mask = umask(077);  // a default ACL takes the umask's place
  int plain = open(folder.file("plain").c_str(), O_CREAT | O_WRONLY, 0666);
  OutputFile out(waiter);
  ASSERT_EQ(out.create(folder.file("made"), nullptr), CreateResult::ok);
  ASSERT_TRUE(out.commit());
  umask(mask);
  ASSERT_GE(plain, 0);
  close(plain);
  EXPECT_NE(acl_of(folder.file("plain")).find("mask::rw-"), std::string::npos)
      << acl_of(folder.file("plain"));
  EXPECT_EQ(acl_of(folder.file("made")), acl_of(folder.file("plain")));
  EXPECT_EQ(mode_of(folder.file("made")), mode_of(folder.file("plain")));
}

TEST(OutputFile, FollowsASymbolicLinkToReplaceItsTarget) {
  TempFolder folder;
  mkdir(folder.file("real").c_str(), 0755);
  folder.write("real/target", "old");
  ASSERT_EQ(symlink("real/target", folder.file("link").c_str()), 0);
  OutputFile out(waiter);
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
  InputFile in(waiter);
  ASSERT_TRUE(in.open(folder.file("input")));
  for (const char* name : {"input", "hard", "soft", "./input"}) {
    OutputFile out(waiter);
    EXPECT_EQ(out.create(folder.file(name), &in), CreateResult::same_as_input) << name;
  }
  EXPECT_EQ(folder.read("input"), "precious");
}

TEST(OutputFile, CannotCreateOverAFolderOrInAMissingOne) {
  TempFolder folder;
  mkdir(folder.file("dir").c_str(), 0755);
  for (std::string name : {folder.file("dir"), folder.file("nowhere/out")}) {
    OutputFile out(waiter);
    EXPECT_EQ(out.create(name, nullptr), CreateResult::cannot_create) << name;
  }
  EXPECT_EQ(folder.names(), std::vector<std::string>{"dir"});
}

TEST(OutputFile, TwoOpenAtOnceEachKeepTheirOwnTemporary) {
  TempFolder folder;
  folder.write("a", "old a");
  folder.write("b", "old b");
  {
    OutputFile a(waiter);
    OutputFile b(waiter);
    ASSERT_EQ(a.create(folder.file("a"), nullptr), CreateResult::ok);
    ASSERT_EQ(b.create(folder.file("b"), nullptr), CreateResult::ok);
    EXPECT_EQ(folder.names().size(), 4u);
    write_text(a, "new a");
    write_text(b, "new b");
    ASSERT_TRUE(b.commit());
  }  // a is abandoned
  EXPECT_EQ(folder.read("a"), "old a");
  EXPECT_EQ(folder.read("b"), "new b");
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"a", "b"}));
}

TEST(OutputFile, AtASignalOnlyTheTemporariesStillLiveAreRemoved) {
  TempFolder folder;
  OutputFile done(waiter);
  OutputFile pending(waiter);
  ASSERT_EQ(done.create(folder.file("done"), nullptr), CreateResult::ok);
  ASSERT_EQ(pending.create(folder.file("pending"), nullptr), CreateResult::ok);
  write_text(done, "kept");
  ASSERT_TRUE(done.commit());
  EXPECT_EQ(folder.names().size(), 2u);
  process::exit_record::remove_temporaries();  // what a signal's handler does
  EXPECT_EQ(folder.names(), std::vector<std::string>{"done"});
  EXPECT_EQ(folder.read("done"), "kept");
  EXPECT_FALSE(pending.commit());
  EXPECT_EQ(folder.names(), std::vector<std::string>{"done"});
}

TEST(OutputFile, IsRefusedWhenNoMoreTemporariesCanBeRemembered) {
  TempFolder folder;
  std::vector<std::unique_ptr<OutputFile>> open;
  CreateResult result = CreateResult::ok;
  while (open.size() < 100 && result == CreateResult::ok) {
    open.push_back(std::make_unique<OutputFile>(waiter));
    result = open.back()->create(folder.file("out" + std::to_string(open.size())), nullptr);
  }
  EXPECT_EQ(result, CreateResult::cannot_create);
  EXPECT_GT(open.size(), 2u);
  EXPECT_LT(open.size(), 100u);
  EXPECT_EQ(folder.names().size(), open.size() - 1);  // the refused one left nothing
  open.clear();
  EXPECT_TRUE(folder.names().empty());
  OutputFile again(waiter);
  EXPECT_EQ(again.create(folder.file("again"), nullptr), CreateResult::ok);
}

TEST(OutputFile, AHardLinkedFileIsOverwrittenSoEveryNameSeesTheNewContent) {
  TempFolder folder;
  folder.write("first", "old content, longer than the new");
  ASSERT_EQ(link(folder.file("first").c_str(), folder.file("second").c_str()), 0);
  chmod(folder.file("first").c_str(), 0604);
  struct stat before;
  stat(folder.file("first").c_str(), &before);
  OutputFile out(waiter);
  ASSERT_EQ(out.create(folder.file("first"), nullptr), CreateResult::ok);
  write_text(out, "new");
  EXPECT_EQ(folder.read("second"), "old content, longer than the new");
  ASSERT_TRUE(out.commit());
  EXPECT_EQ(folder.read("first"), "new");
  EXPECT_EQ(folder.read("second"), "new");
  struct stat after;
  stat(folder.file("first").c_str(), &after);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_nlink, 2u);
  EXPECT_EQ(mode_of(folder.file("first")), 0604u);
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"first", "second"}));
}

TEST(OutputFile, WritesToNullAndToAFifoWithAReaderButRefusesOneWithout) {
  OutputFile null(waiter);
  ASSERT_EQ(null.create("/dev/null", nullptr), CreateResult::ok);
  EXPECT_TRUE(write_text(null, "gone"));
  EXPECT_TRUE(null.commit());
  struct stat info;
  ASSERT_EQ(stat("/dev/null", &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));

  TempFolder folder;
  ASSERT_EQ(mkfifo(folder.file("fifo").c_str(), 0644), 0);
  {
    OutputFile unread(waiter);  // must not wait for a reader
    EXPECT_EQ(unread.create(folder.file("fifo"), nullptr), CreateResult::cannot_create);
  }
  int reader = open(folder.file("fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  OutputFile out(waiter);
  ASSERT_EQ(out.create(folder.file("fifo"), nullptr), CreateResult::ok);
  ASSERT_TRUE(write_text(out, "through"));
  ASSERT_TRUE(out.commit());
  char got[16] = {};
  EXPECT_EQ(read(reader, got, sizeof got), 7);
  EXPECT_STREQ(got, "through");
  close(reader);
  EXPECT_EQ(folder.names(), std::vector<std::string>{"fifo"});
}

TEST(OutputFile, RefusesATerminal) {
  int master, slave;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  OutputFile out(waiter);
  EXPECT_EQ(out.create(ttyname(slave), nullptr), CreateResult::cannot_create);
  close(master);
  close(slave);
}

TEST(OutputFile, NamesAtTheLengthLimitStillGetATemporary) {
  TempFolder folder;
  std::string longest(255, 'n');
  std::string long_target(250, 't');
  folder.write(long_target, "old");
  ASSERT_EQ(symlink(long_target.c_str(), folder.file("link").c_str()), 0);
  for (const std::string& name : {longest, std::string("link")}) {
    OutputFile out(waiter);
    ASSERT_EQ(out.create(folder.file(name), nullptr), CreateResult::ok) << name.size();
    write_text(out, "new");
    ASSERT_TRUE(out.commit()) << name.size();
  }
  EXPECT_EQ(folder.read(longest), "new");
  EXPECT_EQ(folder.read(long_target), "new");
  EXPECT_EQ(folder.names().size(), 3u);
}

TEST(OutputFile, FollowsALinkInASharedStickyFolderOnlyWhenItsOwnerIsTrusted) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a link to another owner needs root";
  TempFolder folder;
  folder.write("precious", "old");
  const std::string shared = folder.file("shared");
  const std::string plain = folder.file("plain");
  mkdir(shared.c_str(), 0755);
  mkdir(plain.c_str(), 0755);
  chmod(shared.c_str(), 01777);
  chmod(plain.c_str(), 0777);
  const uid_t stranger = 4321;
  struct Case {
    std::string folder;
    uid_t folder_owner;
    uid_t link_owner;
    bool to_folder;  // the link names the folder on the way, not the file
    bool followed;
  };
  const Case cases[] = {
      {shared, 0, 0, false, true},                // the user's own link
      {shared, stranger, stranger, false, true},  // the folder owner's link
      {shared, 0, stranger, false, false},        // planted by someone else
      {plain, 0, stranger, false, true},          // not sticky: the kernel would follow it too
      {shared, 0, 0, true, true},
      {shared, stranger, stranger, true, true},
      {shared, 0, stranger, true, false},
      {plain, 0, stranger, true, true},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(chown(c.folder.c_str(), c.folder_owner, 0), 0);
    std::string link = c.folder + "/link";
    unlink(link.c_str());
    ASSERT_EQ(symlink(c.to_folder ? folder.path().c_str() : folder.file("precious").c_str(),
                      link.c_str()),
              0);
    ASSERT_EQ(lchown(link.c_str(), c.link_owner, 0), 0);
    OutputFile out(waiter);
    CreateResult result = out.create(c.to_folder ? link + "/./precious" : link, nullptr);
    EXPECT_EQ(result, c.followed ? CreateResult::ok : CreateResult::cannot_create)
        << c.folder << " " << c.folder_owner << " " << c.link_owner << " " << c.to_folder;
    if (result == CreateResult::ok) {
      ASSERT_TRUE(write_text(out, "new"));
      ASSERT_TRUE(out.commit());
      EXPECT_EQ(folder.read("precious"), "new");
    }
    folder.write("precious", "old");
  }
  EXPECT_EQ(folder.read("precious"), "old");
}

// Links and ".." anywhere in the name end where the kernel would take them.
TEST(OutputFile, ResolvesLinksAndDotDotInEveryPartOfTheName) {
  TempFolder folder;
  mkdir(folder.file("a").c_str(), 0755);
  mkdir(folder.file("a/b").c_str(), 0755);
  folder.write("a/b/target", "old");
  ASSERT_EQ(symlink("a/b", folder.file("to_b").c_str()), 0);
  ASSERT_EQ(symlink("../b/target", folder.file("a/b/again").c_str()), 0);
  ASSERT_EQ(symlink(folder.file("to_b").c_str(), folder.file("a/absolute").c_str()), 0);
  for (const char* name : {"to_b/target", "to_b/../b/again", "a/absolute/again",
                           "a/./b//../b/target", "to_b/../../to_b/again"}) {
    OutputFile out(waiter);
    ASSERT_EQ(out.create(folder.file(name), nullptr), CreateResult::ok) << name;
    ASSERT_TRUE(write_text(out, name));
    ASSERT_TRUE(out.commit()) << name;
    EXPECT_EQ(folder.read("a/b/target"), name);
  }
  EXPECT_TRUE(S_ISLNK([&] {
    struct stat info;
    lstat(folder.file("a/b/again").c_str(), &info);
    return info.st_mode;
  }()));
}

TEST(InputFile, SeesAFileThatChangedWhileItWasRead) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> change;
    bool unchanged;
  };
  const Case cases[] = {
      {"untouched", [](const std::string&) {}, true},
      {"truncated", [](const std::string& path) { ASSERT_EQ(truncate(path.c_str(), 3), 0); },
       false},
      {"grown", [](const std::string& path) { ASSERT_EQ(truncate(path.c_str(), 9000), 0); }, false},
      {"rewritten, same size",
       [](const std::string& path) {
         timespec times[2] = {{0, UTIME_OMIT}, {12345, 0}};
         ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
       },
       false},
  };
  TempFolder folder;
  for (const Case& c : cases) {
    folder.write("input", std::string(5000, 'i'));
    InputFile in(waiter);
    ASSERT_TRUE(in.open(folder.file("input")));
    uint8_t buffer[2000];
    ASSERT_EQ(in.read(buffer, sizeof buffer), 2000);
    c.change(folder.file("input"));
    while (in.read(buffer, sizeof buffer) > 0) {
    }
    EXPECT_EQ(in.unchanged(), c.unchanged) << c.what;
  }
}

TEST(InputFile, TrustsNoSizesOfKernelMadeFiles) {
  InputFile in(waiter);
  ASSERT_TRUE(in.open("/proc/self/status"));
  uint8_t buffer[4096];
  long total = 0;
  for (long n; (n = in.read(buffer, sizeof buffer)) > 0;) total += n;
  EXPECT_GT(total, 0);
  EXPECT_TRUE(in.unchanged());
}

}  // namespace
}  // namespace files
