/*
 * Checks how inputs are opened, how outputs are created and committed, and how names are resolved,
 * mostly against real files in temporary folders. An output test usually calls create, writes some
 * text, and then either commits or lets the OutputFile go out of scope. It then looks at the
 * content, mode or ACL, and at the folder's list of names, where a leftover temporary would show
 * up as one entry too many. The outputs share one waiter and one process-wide record of
 * temporaries, and a few tests also change the umask or XDG_STATE_HOME for the whole process.
 */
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

#include "files/state_folder.h"
#include "process/exit_record.h"
#include "support/saved_env.h"
#include "support/temp_folder.h"

namespace files {
namespace {

using testing_support::TempFolder;

// Files here are read and written without a console to hear signals through.
process::PlainWaiter waiter;

// Tells a usable output from the two other answers: a call that failed, and one that succeeded by
// reporting same_as_input. Checking ok() alone would let the second pass.
bool ready(const process::Result<Created>& created) {
  return created.ok() && created.value == Created::ready;
}

// Being the same file as the input is a value of a successful call, not an error, so ok() has to
// hold here too.
bool same_as_input(const process::Result<Created>& created) {
  return created.ok() && created.value == Created::same_as_input;
}

// Writes the text's size() bytes, without a terminating null.
bool write_text(OutputFile& out, const std::string& text) {
  return out.write(reinterpret_cast<const uint8_t*>(text.data()), text.size()).ok();
}

// The mask keeps the set-id and sticky bits beside the permission bits and drops the file type, so
// a regular file of mode 04755 gives 04755. Symbolic links are followed. The path must exist,
// because info is filled by a successful stat alone.
mode_t mode_of(const std::string& path) {
  struct stat info;
  stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

// A fifo, a folder, a device and a missing name are each refused. The fifo has no writer, so an
// open that waited for one would hang the test instead of failing it.
TEST(InputFile, OpensOnlyRegularFiles) {
  TempFolder folder;
  folder.write("plain", "x");
  mkfifo(folder.file("fifo").c_str(), 0644);
  mkdir(folder.file("dir").c_str(), 0755);
  InputFile plain(waiter);
  EXPECT_TRUE(plain.open(folder.file("plain")).ok());
  EXPECT_EQ(plain.size(), 1u);
  for (std::string name : {folder.file("fifo"), folder.file("dir"), std::string("/dev/zero"),
                           folder.file("missing")}) {
    InputFile other(waiter);
    EXPECT_FALSE(other.open(name).ok()) << name;
  }
}

TEST(OutputFile, AppearsOnlyWhenCommitted) {
  TempFolder folder;
  folder.write("out", "old");
  {
    OutputFile out(waiter);
    ASSERT_TRUE(ready(out.create(folder.file("out"), nullptr)));
    ASSERT_TRUE(write_text(out, "new content"));
    // Until the commit the name still leads to the old bytes; the new ones are in the temporary.
    EXPECT_EQ(folder.read("out"), "old");
    EXPECT_EQ(folder.names().size(), 2u);  // the temporary sits beside it
    ASSERT_TRUE(out.commit().ok());
  }
  // Read after out is destroyed, so this also shows that the destructor leaves a committed file in
  // place.
  EXPECT_EQ(folder.read("out"), "new content");
  EXPECT_EQ(folder.names(), std::vector<std::string>{"out"});
}

// Two outputs go out of scope without a commit, one over an existing file and one for a new name.
// The first must leave the old content, the second no file at all, and neither its temporary.
TEST(OutputFile, AnAbandonedOutputLeavesNothingAndTouchesNothing) {
  TempFolder folder;
  folder.write("out", "old");
  {
    OutputFile out(waiter);
    ASSERT_TRUE(ready(out.create(folder.file("out"), nullptr)));
    write_text(out, "half");
  }
  {
    OutputFile fresh(waiter);
    ASSERT_TRUE(ready(fresh.create(folder.file("fresh"), nullptr)));
  }
  EXPECT_EQ(folder.read("out"), "old");
  EXPECT_EQ(folder.names(), std::vector<std::string>{"out"});
}

TEST(OutputFile, KeepsTheModeOfAReplacedFileAndUsesTheUmaskForANewOne) {
  TempFolder folder;
  folder.write("kept", "old");
  chmod(folder.file("kept").c_str(), 0640);
  // The umask belongs to the whole process, so the old one is kept and put back. With 022 a new
  // file gets 0666 & ~022 = 0644, while the replaced file has to come out with the 0640 it had.
  mode_t mask = umask(022);
  for (const char* name : {"kept", "fresh"}) {
    OutputFile out(waiter);
    ASSERT_TRUE(ready(out.create(folder.file(name), nullptr)));
    ASSERT_TRUE(out.commit().ok());
  }
  umask(mask);
  EXPECT_EQ(mode_of(folder.file("kept")), 0640u);
  EXPECT_EQ(mode_of(folder.file("fresh")), 0644u);
}

// A set-id file replaced by rename: the temporary beside it stays private, without set-id bits,
// until its data is whole; only then does it take the old file's mode.
TEST(OutputFile, TheTemporaryStaysPrivateUntilItsDataIsWhole) {
  TempFolder folder;
  folder.write("tool", "old");
  chmod(folder.file("tool").c_str(), 04755);
  // Picks the names that begin with a dot, which sets the temporary apart from the file it will
  // replace. Comparing the whole list with {0600} checks the count as well as the mode.
  auto temporaries = [&] {
    std::vector<mode_t> modes;
    for (const std::string& name : folder.names()) {
      if (name[0] == '.') modes.push_back(mode_of(folder.file(name)));
    }
    return modes;
  };
  OutputFile out(waiter);
  ASSERT_TRUE(ready(out.create(folder.file("tool"), nullptr)));
  EXPECT_EQ(temporaries(), std::vector<mode_t>{0600});
  ASSERT_TRUE(write_text(out, "new content"));
  EXPECT_EQ(temporaries(), std::vector<mode_t>{0600});
  ASSERT_TRUE(out.commit().ok());
  EXPECT_EQ(folder.read("tool"), "new content");
  // 04755 includes the set-user-ID bit. On Linux a write by an unprivileged process clears that
  // bit, so the mode has to be given after the last write.
  EXPECT_EQ(mode_of(folder.file("tool")), 04755u);
}

// Returns getfacl's text for one file. The -c option leaves out the header with the file's name,
// so the results for two files can be compared as strings, and -n prints ids as numbers. Error
// messages are caught in the same text, so a failure shows as a result without the expected
// entries. The path goes between single quotes and must not contain one.
std::string acl_of(const std::string& path) {
  std::string output;
  FILE* pipe = popen(("getfacl -cn '" + path + "' 2>&1").c_str(), "r");
  if (!pipe) return output;
  char buffer[1024];
  // fread gives 0 at the end of the output, which ends the loop. The buffer has no terminating
  // null, so append is told the length.
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  pclose(pipe);
  return output;
}

// What the owner narrows while the output waits to be written (a mode, an ACL entry) is what
// the file has at the end, renamed over or written in place.
TEST(OutputFile, AModeAndAclNarrowedWhileItWaitsAreKept) {
  // A second hard link makes the output be written in place instead of renamed over, so the two
  // rounds take the two ways a commit can go.
  for (bool second_name : {false, true}) {
    TempFolder folder;
    folder.write("out", "old");
    chmod(folder.file("out").c_str(), 0644);
    if (second_name) {
      ASSERT_EQ(link(folder.file("out").c_str(), folder.file("other").c_str()), 0);
    }
    OutputFile out(waiter);
    ASSERT_TRUE(ready(out.create(folder.file("out"), nullptr)));
    // The change falls between create and the first write, so a mode or ACL remembered from create
    // would be out of date by the commit.
    ASSERT_EQ(std::system(("chmod 600 '" + folder.file("out") + "' && setfacl -m u:4321:--- '" +
                           folder.file("out") + "'")
                              .c_str()),
              0);
    std::string narrowed = acl_of(folder.file("out"));
    ASSERT_TRUE(write_text(out, "new content"));
    ASSERT_TRUE(out.commit().ok()) << second_name;
    EXPECT_EQ(folder.read("out"), "new content") << second_name;
    EXPECT_EQ(acl_of(folder.file("out")), narrowed) << second_name;
    // Guards the comparison above: had setfacl or getfacl done nothing, two equal texts would
    // prove nothing.
    EXPECT_NE(narrowed.find("user:4321:---"), std::string::npos) << narrowed;
  }
}

TEST(OutputFile, ANewFileInAFolderWithADefaultAclGetsWhatAPlainCreateGives) {
  TempFolder folder;
  ASSERT_EQ(std::system(
                ("setfacl -d -m u::rw-,g::rw-,o::r--,u:4321:rw- '" + folder.path() + "'").c_str()),
            0);
  mode_t mask = umask(077);  // a default ACL takes the umask's place
  // The yardstick: a file made by a plain open in the same folder, under the same umask and
  // default ACL. The output is compared with it below, not with values written out here.
  int plain = open(folder.file("plain").c_str(), O_CREAT | O_WRONLY, 0666);
  OutputFile out(waiter);
  ASSERT_TRUE(ready(out.create(folder.file("made"), nullptr)));
  ASSERT_TRUE(out.commit().ok());
  // Put back before the check on plain below, which leaves the function when it fails.
  umask(mask);
  ASSERT_GE(plain, 0);
  close(plain);
  // Without the default ACL, the umask of 077 would leave the group nothing. Finding mask::rw-
  // shows that the ACL was applied, so the two comparisons that follow do test its effect.
  EXPECT_NE(acl_of(folder.file("plain")).find("mask::rw-"), std::string::npos)
      << acl_of(folder.file("plain"));
  EXPECT_EQ(acl_of(folder.file("made")), acl_of(folder.file("plain")));
  EXPECT_EQ(mode_of(folder.file("made")), mode_of(folder.file("plain")));
}

TEST(OutputFile, FollowsASymbolicLinkToReplaceItsTarget) {
  TempFolder folder;
  mkdir(folder.file("real").c_str(), 0755);
  folder.write("real/target", "old");
  // The link's text is relative, so it counts from the folder that holds the link, not from the
  // working directory.
  ASSERT_EQ(symlink("real/target", folder.file("link").c_str()), 0);
  OutputFile out(waiter);
  ASSERT_TRUE(ready(out.create(folder.file("link"), nullptr)));
  write_text(out, "new");
  ASSERT_TRUE(out.commit().ok());
  EXPECT_EQ(folder.read("real/target"), "new");
  struct stat info;
  // lstat looks at the link itself; stat would follow it and report the target's type even if the
  // link had survived.
  lstat(folder.file("link").c_str(), &info);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
}

TEST(OutputFile, RefusesTheFileBeingReadUnderAnyName) {
  TempFolder folder;
  folder.write("input", "precious");
  ASSERT_EQ(link(folder.file("input").c_str(), folder.file("hard").c_str()), 0);
  ASSERT_EQ(symlink("input", folder.file("soft").c_str()), 0);
  InputFile in(waiter);
  ASSERT_TRUE(in.open(folder.file("input")).ok());
  // The names reach one file directly, through a hard link, through a symbolic link and through an
  // extra "./". Comparing the text of the names would miss the last three. The refusal comes from
  // create, before anything is written.
  for (const char* name : {"input", "hard", "soft", "./input"}) {
    OutputFile out(waiter);
    EXPECT_TRUE(same_as_input(out.create(folder.file(name), &in))) << name;
  }
  EXPECT_EQ(folder.read("input"), "precious");
}

// The failure has to come from create itself, with no write or commit needed to bring it out. The
// name list at the end shows that no temporary was left beside the folder.
TEST(OutputFile, CannotCreateOverAFolderOrInAMissingOne) {
  TempFolder folder;
  mkdir(folder.file("dir").c_str(), 0755);
  for (std::string name : {folder.file("dir"), folder.file("nowhere/out")}) {
    OutputFile out(waiter);
    EXPECT_FALSE(out.create(name, nullptr).ok()) << name;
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
    ASSERT_TRUE(ready(a.create(folder.file("a"), nullptr)));
    ASSERT_TRUE(ready(b.create(folder.file("b"), nullptr)));
    // Two old files and one temporary for each output make 4; a temporary shared by both would
    // give 3.
    EXPECT_EQ(folder.names().size(), 4u);
    write_text(a, "new a");
    write_text(b, "new b");
    // Commits the output that was created second, so finishing one must not disturb the temporary
    // of the other.
    ASSERT_TRUE(b.commit().ok());
  }  // a is abandoned
  EXPECT_EQ(folder.read("a"), "old a");
  EXPECT_EQ(folder.read("b"), "new b");
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"a", "b"}));
}

TEST(OutputFile, AtASignalOnlyTheTemporariesStillLiveAreRemoved) {
  TempFolder folder;
  OutputFile done(waiter);
  OutputFile pending(waiter);
  ASSERT_TRUE(ready(done.create(folder.file("done"), nullptr)));
  ASSERT_TRUE(ready(pending.create(folder.file("pending"), nullptr)));
  write_text(done, "kept");
  ASSERT_TRUE(done.commit().ok());
  // One committed file and one temporary that is still live.
  EXPECT_EQ(folder.names().size(), 2u);
  // Acts on whatever is remembered as a temporary at that moment, so the commit of done must
  // already have taken its entry out.
  process::remove_temporaries();  // what a signal's handler does
  EXPECT_EQ(folder.names(), std::vector<std::string>{"done"});
  EXPECT_EQ(folder.read("done"), "kept");
  // The temporary is gone, so there is nothing left to put under the name. The commit has to
  // report that, and must not make the file.
  EXPECT_FALSE(pending.commit().ok());
  EXPECT_EQ(folder.names(), std::vector<std::string>{"done"});
}

TEST(OutputFile, IsRefusedWhenNoMoreTemporariesCanBeRemembered) {
  TempFolder folder;
  std::vector<std::unique_ptr<OutputFile>> open;
  // This default value has to count as ok for the loop below to start.
  process::Result<Created> result;
  // The loop ends at the first refusal; 100 is a stop in case none comes.
  while (open.size() < 100 && result.ok()) {
    // The outputs are kept in the vector because destroying one gives up its temporary, and the
    // limit would then not be reached.
    open.push_back(std::make_unique<OutputFile>(waiter));
    // The size is read after push_back, so the first name is out1.
    result = open.back()->create(folder.file("out" + std::to_string(open.size())), nullptr);
  }
  EXPECT_EQ(result.outcome.error(), EMFILE);
  EXPECT_GT(open.size(), 2u);
  EXPECT_LT(open.size(), 100u);
  // The refused output is in the vector as well, so n entries stand for n - 1 temporaries.
  EXPECT_EQ(folder.names().size(), open.size() - 1);  // the refused one left nothing
  // Destroying the outputs has to free their places in the record as well as remove their files;
  // otherwise the create below would be refused too.
  open.clear();
  EXPECT_TRUE(folder.names().empty());
  OutputFile again(waiter);
  EXPECT_TRUE(ready(again.create(folder.file("again"), nullptr)));
}

TEST(OutputFile, AHardLinkedFileIsOverwrittenSoEveryNameSeesTheNewContent) {
  TempFolder folder;
  // Longer than the new text on purpose: writing in place without cutting the file would leave the
  // old tail after "new".
  folder.write("first", "old content, longer than the new");
  ASSERT_EQ(link(folder.file("first").c_str(), folder.file("second").c_str()), 0);
  chmod(folder.file("first").c_str(), 0604);
  struct stat before;
  stat(folder.file("first").c_str(), &before);
  OutputFile out(waiter);
  ASSERT_TRUE(ready(out.create(folder.file("first"), nullptr)));
  write_text(out, "new");
  // Even a file that will be written in place keeps its old content until the commit.
  EXPECT_EQ(folder.read("second"), "old content, longer than the new");
  ASSERT_TRUE(out.commit().ok());
  EXPECT_EQ(folder.read("first"), "new");
  EXPECT_EQ(folder.read("second"), "new");
  struct stat after;
  stat(folder.file("first").c_str(), &after);
  // The same inode and a link count of 2 show that the file was overwritten. A rename would put a
  // new inode under first and leave second alone with the old content.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_nlink, 2u);
  EXPECT_EQ(mode_of(folder.file("first")), 0604u);
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"first", "second"}));
}

TEST(OutputFile, WritesToNullAndToAFifoWithAReaderButRefusesOneWithout) {
  OutputFile null(waiter);
  ASSERT_TRUE(ready(null.create("/dev/null", nullptr)));
  EXPECT_TRUE(write_text(null, "gone"));
  EXPECT_TRUE(null.commit().ok());
  struct stat info;
  ASSERT_EQ(stat("/dev/null", &info), 0);
  // Still a character device, so the output was written into it and no regular file was renamed
  // over its name.
  EXPECT_TRUE(S_ISCHR(info.st_mode));

  TempFolder folder;
  ASSERT_EQ(mkfifo(folder.file("fifo").c_str(), 0644), 0);
  {
    OutputFile unread(waiter);  // must not wait for a reader
    EXPECT_FALSE(unread.create(folder.file("fifo"), nullptr).ok());
  }
  // O_NONBLOCK opens the reading end at once. Without it the open would wait for a writer, and
  // this thread is the one that has yet to become the writer.
  int reader = open(folder.file("fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  OutputFile out(waiter);
  ASSERT_TRUE(ready(out.create(folder.file("fifo"), nullptr)));
  ASSERT_TRUE(write_text(out, "through"));
  ASSERT_TRUE(out.commit().ok());
  char got[16] = {};
  // "through" is 7 bytes. The buffer has 16 and starts as zeros, so it is still null-terminated
  // for the comparison below.
  EXPECT_EQ(read(reader, got, sizeof got), 7);
  EXPECT_STREQ(got, "through");
  close(reader);
  EXPECT_EQ(folder.names(), std::vector<std::string>{"fifo"});
}

TEST(OutputFile, RefusesATerminal) {
  int master, slave;
  // A pseudo-terminal gives the test a terminal of its own, so it does not depend on being run
  // from one. ttyname turns the slave side into a name that create can be given.
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  OutputFile out(waiter);
  EXPECT_FALSE(out.create(ttyname(slave), nullptr).ok());
  close(master);
  close(slave);
}

TEST(OutputFile, NamesAtTheLengthLimitStillGetATemporary) {
  TempFolder folder;
  // 255 bytes is the usual Linux limit for one name, so a temporary named by adding anything to
  // the output's own name would not fit.
  std::string longest(255, 'n');
  // Reached through the short name "link", so the length that matters is the resolved target's:
  // 250 bytes leave room for 5 more.
  std::string long_target(250, 't');
  folder.write(long_target, "old");
  ASSERT_EQ(symlink(long_target.c_str(), folder.file("link").c_str()), 0);
  for (const std::string& name : {longest, std::string("link")}) {
    OutputFile out(waiter);
    ASSERT_TRUE(ready(out.create(folder.file(name), nullptr))) << name.size();
    write_text(out, "new");
    ASSERT_TRUE(out.commit().ok()) << name.size();
  }
  EXPECT_EQ(folder.read(longest), "new");
  EXPECT_EQ(folder.read(long_target), "new");
  // The long new file, the long target and the link, with no temporary left over.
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
  // The mode given to mkdir is cut by the umask; chmod sets these bits exactly.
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
  // In the sticky folder a link is refused when it belongs neither to the caller nor to the
  // folder's owner, as in the third and seventh rows. In the plain folder the same stranger's link
  // is followed. The last four rows repeat the first four with the link standing for a folder on
  // the way.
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
    // lchown changes the owner of the link itself; chown would follow it and change the file or
    // folder it names.
    ASSERT_EQ(lchown(link.c_str(), c.link_owner, 0), 0);
    OutputFile out(waiter);
    // With to_folder the name goes on after the link, so the link is met in the middle of the walk
    // and not as its last part.
    bool created = ready(out.create(c.to_folder ? link + "/./precious" : link, nullptr));
    EXPECT_EQ(created, c.followed)
        << c.folder << " " << c.folder_owner << " " << c.link_owner << " " << c.to_folder;
    if (created) {
      ASSERT_TRUE(write_text(out, "new"));
      ASSERT_TRUE(out.commit().ok());
      EXPECT_EQ(folder.read("precious"), "new");
    }
    // Put back so that the next case that commits has to turn "old" into "new" by itself.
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
  // to_b leads to a/b, again reaches its neighbour target by way of "..", and absolute names to_b
  // by its full path, so following that one means following a second link.
  ASSERT_EQ(symlink("a/b", folder.file("to_b").c_str()), 0);
  ASSERT_EQ(symlink("../b/target", folder.file("a/b/again").c_str()), 0);
  ASSERT_EQ(symlink(folder.file("to_b").c_str(), folder.file("a/absolute").c_str()), 0);
  // For "to_b/../b/again" the walk goes from to_b to a/b, ".." goes up to a, and b/again leads
  // through "../b/target" to a/b/target. Striking out "to_b/.." as text would look for b in the
  // top folder, which has none.
  for (const char* name : {"to_b/target", "to_b/../b/again", "a/absolute/again",
                           "a/./b//../b/target", "to_b/../../to_b/again"}) {
    OutputFile out(waiter);
    ASSERT_TRUE(ready(out.create(folder.file(name), nullptr))) << name;
    // Each round writes its own name as the content, so a round cannot pass on what an earlier one
    // left.
    ASSERT_TRUE(write_text(out, name));
    ASSERT_TRUE(out.commit().ok()) << name;
    EXPECT_EQ(folder.read("a/b/target"), name);
  }
  // Some of the names end in again, which is a link. It has to be a link still, so the commit
  // replaced what it leads to and not the link.
  EXPECT_TRUE(S_ISLNK([&] {
    struct stat info;
    lstat(folder.file("a/b/again").c_str(), &info);
    return info.st_mode;
  }()));
}

// The kernel's own limit: 40 links followed in one name, and a 41st is a loop.
TEST(Walk, FollowsUpToFortyLinksAndCallsMoreALoop) {
  TempFolder folder;
  folder.write("target", "x");
  // Builds the chain from its far end and returns the path of its first link. With 2 links,
  // "eight2" is made to point at target and "eight1" at "eight2", and the path of "eight1" comes
  // back, so the count is the number of links to follow.
  auto chain = [&](const std::string& start, int links) {
    std::string next = "target";
    for (int i = links; i >= 1; --i) {
      std::string name = start + std::to_string(i);
      EXPECT_EQ(symlink(next.c_str(), folder.file(name).c_str()), 0);
      next = name;
    }
    return folder.file(next);
  };
  ASSERT_EQ(symlink("self", folder.file("self").c_str()), 0);
  struct Case {
    std::string name;
    int error;  // 0: it resolves to the target
  };
  const Case cases[] = {
      {chain("eight", 8), 0},
      {chain("forty", 40), 0},
      {chain("forty-one", 41), ELOOP},
      {folder.file("self"), ELOOP},
  };
  for (const Case& c : cases) {
    process::Result<Place> place = walk(c.name);
    EXPECT_EQ(place.outcome.error(), c.error) << c.name;
    if (c.error == 0) {
      // base is the last part of the name once the links are followed: "target", not "eight1".
      EXPECT_EQ(place.value.base, "target") << c.name;
      EXPECT_TRUE(place.value.object.valid()) << c.name;
    }
  }
}

// Another regular file put in place of the walked one before it is reopened is not opened.
TEST(Walk, AReopenFindsAnotherFilePutInPlaceOfTheWalkedOne) {
  // Each swap takes the other file and the walked name, and returns 0 on success like the system
  // calls it wraps.
  const std::pair<const char*, std::function<int(const std::string&, const std::string&)>> swaps[] =
      {
          {"renamed over it",
           [](const std::string& other, const std::string& name) {
             return rename(other.c_str(), name.c_str());
           }},
          {"hard linked in its place",
           [](const std::string& other, const std::string& name) {
             // link does not replace an existing name, so the walked one has to go first; -1
             // reports that this failed.
             return unlink(name.c_str()) == 0 ? link(other.c_str(), name.c_str()) : -1;
           }},
      };
  for (const auto& [what, swap] : swaps) {
    TempFolder folder;
    folder.write("out", "walked");
    folder.write("other", "another file");
    // The walk comes before the swap, so place stands for a file that the name no longer leads to
    // when reopen is called.
    process::Result<Place> place = walk(folder.file("out"));
    ASSERT_TRUE(place.ok()) << what;
    ASSERT_EQ(swap(folder.file("other"), folder.file("out")), 0) << what;
    process::Result<process::Descriptor> opened = reopen(place.value, O_RDONLY);
    // A regular file does open under this name, so success alone proves nothing; it has to be the
    // file that was walked.
    EXPECT_EQ(opened.outcome.error(), ESTALE) << what;
    EXPECT_FALSE(opened.value.valid()) << what;
  }
}

// A name that ends in "/" names a folder, for inputs and outputs alike: a file there is "not a
// folder", a missing one is never made as a file, and a folder is still a folder.
TEST(Walk, ANameEndingInASlashNamesAFolder) {
  TempFolder folder;
  folder.write("ex", "untouched");
  mkdir(folder.file("dir").c_str(), 0755);
  ASSERT_EQ(symlink("ex", folder.file("to_ex").c_str()), 0);
  // Here the slash is in the link's text and not in the name asked for, so the rule has to hold
  // for what a link leads to as well.
  ASSERT_EQ(symlink("ex/", folder.file("to_ex_slash").c_str()), 0);
  struct Case {
    const char* name;
    int input_error;
    int output_error;
  };
  // A missing name gives different errors by direction: reading "out/" is ENOENT, creating it
  // EISDIR. An existing folder is EISDIR both ways, and a file with the slash is ENOTDIR both
  // ways.
  const Case cases[] = {
      {"ex/", ENOTDIR, ENOTDIR},         {"ex//", ENOTDIR, ENOTDIR}, {"to_ex/", ENOTDIR, ENOTDIR},
      {"to_ex_slash", ENOTDIR, ENOTDIR}, {"out/", ENOENT, EISDIR},   {"dir/", EISDIR, EISDIR},
  };
  for (const Case& c : cases) {
    InputFile in(waiter);
    EXPECT_EQ(in.open(folder.file(c.name)).error(), c.input_error) << c.name;
    OutputFile out(waiter);
    EXPECT_EQ(out.create(folder.file(c.name), nullptr).outcome.error(), c.output_error) << c.name;
  }
  EXPECT_EQ(folder.read("ex"), "untouched");
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"dir", "ex", "to_ex", "to_ex_slash"}));
  // The folder itself, as the state folder's walk takes it.
  process::Result<Place> place = walk(folder.file("dir/"));
  ASSERT_TRUE(place.ok());
  // The slash is not part of base, while the object is the folder itself.
  EXPECT_EQ(place.value.base, "dir");
  EXPECT_TRUE(place.value.object.valid());
}

// The folder's default ACL gives the temporary an entry the old file lacks; the new file does
// not keep it.
TEST(OutputFile, AReplacedFileGainsNoEntryFromTheFoldersDefaultAcl) {
  TempFolder folder;
  folder.write("out", "old");
  std::string plain = acl_of(folder.file("out"));
  // When getfacl fails, acl_of returns an error text or nothing, and two such results could
  // compare equal further down. Finding "user::" shows that a real ACL was read.
  ASSERT_NE(plain.find("user::"), std::string::npos) << "no ACL was read: " << plain;
  ASSERT_EQ(std::system(("setfacl -d -m u:nobody:rw- '" + folder.path() + "'").c_str()), 0);
  OutputFile out(waiter);
  ASSERT_TRUE(ready(out.create(folder.file("out"), nullptr)));
  ASSERT_TRUE(write_text(out, "new"));
  ASSERT_TRUE(out.commit().ok());
  EXPECT_EQ(folder.read("out"), "new");
  EXPECT_EQ(acl_of(folder.file("out")), plain);
  // The first and last positions agree when the text occurs once, so the ACL used for comparison
  // has no named user in it.
  EXPECT_EQ(plain.find("user:"), plain.rfind("user:"));  // only the owner's entry
}

// Every name a copy may take beside a file written in place is taken: the copy goes to the
// state folder, or, when that is refused, the output is refused for that reason.
TEST(OutputFile, TakenCopyNamesSendTheCopyToTheStateFolder) {
  TempFolder folder;
  // The state folder is made outside /tmp, because one under /tmp is what the first half of the
  // test expects to be refused.
  TempFolder state("/var/tmp");
  testing_support::SavedEnv kept("XDG_STATE_HOME");
  folder.write("out", "old");
  // The second name makes this an output written in place, which is the case that needs a copy.
  ASSERT_EQ(link(folder.file("out").c_str(), folder.file("other").c_str()), 0);
  folder.write("out~", "taken");
  // Together with "out~" above, this takes 1000 names, the last of them "out~999~".
  for (int number = 1; number < 1000; ++number) {
    folder.write("out~" + std::to_string(number) + "~", "taken");
  }
  std::vector<std::string> before = folder.names();
  ASSERT_EQ(setenv("XDG_STATE_HOME", folder.file("state").c_str(), 1), 0);  // under /tmp
  {
    OutputFile out(waiter);
    process::Result<Created> refused = out.create(folder.file("out"), nullptr);
    // The step names the trouble with the state folder, not the taken names that led there.
    EXPECT_EQ(refused.outcome.step(), files::kEmptiedAtBoot);
  }
  EXPECT_EQ(folder.names(), before);
  ASSERT_EQ(setenv("XDG_STATE_HOME", state.path().c_str(), 1), 0);
  {
    OutputFile out(waiter);
    ASSERT_TRUE(ready(out.create(folder.file("out"), nullptr)));
    // The copy is made by create, before any new text is written; the last check shows that it is
    // gone after the commit.
    EXPECT_EQ(testing_support::names_in(state.file("marrowtindale")).size(), 1u);
    ASSERT_TRUE(write_text(out, "new"));
    ASSERT_TRUE(out.commit().ok());
  }
  EXPECT_EQ(folder.read("out"), "new");
  EXPECT_EQ(folder.read("other"), "new");
  EXPECT_EQ(folder.read("out~999~"), "taken");
  EXPECT_EQ(folder.names(), before);
  EXPECT_EQ(testing_support::names_in(state.file("marrowtindale")), std::vector<std::string>{});
}

TEST(InputFile, SeesAFileThatChangedWhileItWasRead) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> change;
    bool unchanged;
  };
  // truncate serves both ways: to 3 bytes it cuts below the 2000 already read, to 9000 it extends
  // the file with zero bytes.
  const Case cases[] = {
      {"untouched", [](const std::string&) {}, true},
      {"truncated", [](const std::string& path) { ASSERT_EQ(truncate(path.c_str(), 3), 0); },
       false},
      {"grown", [](const std::string& path) { ASSERT_EQ(truncate(path.c_str(), 9000), 0); }, false},
      {"rewritten, same size",
       [](const std::string& path) {
         // The access time is left alone and the modification time is set to 12345 seconds after
         // the epoch. The size stays 5000, so comparing sizes would miss this change.
         timespec times[2] = {{0, UTIME_OMIT}, {12345, 0}};
         ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
       },
       false},
  };
  TempFolder folder;
  for (const Case& c : cases) {
    folder.write("input", std::string(5000, 'i'));
    InputFile in(waiter);
    ASSERT_TRUE(in.open(folder.file("input")).ok());
    // 2000 of the 5000 bytes are read first, so the change falls in the middle. An untouched file
    // then gives 2000, 1000 and 0.
    uint8_t buffer[2000];
    ASSERT_EQ(in.read(buffer, sizeof buffer).value, 2000u);
    c.change(folder.file("input"));
    while (in.read(buffer, sizeof buffer).value > 0) {
    }
    process::Result<bool> unchanged = in.unchanged();
    // A changed file is a value of a successful call, so ok() holds in every case here.
    EXPECT_TRUE(unchanged.ok()) << c.what;
    EXPECT_EQ(unchanged.value, c.unchanged) << c.what;
  }
}

// The kernel gives its files any size: 0 for most of /proc, 4096 for a sysfs file holding a few
// bytes. Read whole, such a file is unchanged whatever its size says.
TEST(InputFile, TrustsNoSizesOfKernelMadeFiles) {
  // Paths that are not there are gathered, and the skip is reported after the loop, so one missing
  // path does not keep the other from being checked.
  std::string missing;
  for (const char* path : {"/proc/self/status", "/sys/kernel/uevent_seqnum"}) {
    struct stat info;
    if (stat(path, &info) != 0) {
      missing += std::string(" ") + path;
      continue;
    }
    InputFile in(waiter);
    ASSERT_TRUE(in.open(path).ok()) << path;
    uint8_t buffer[4096];
    size_t total = 0;
    for (size_t n; (n = in.read(buffer, sizeof buffer).value) > 0;) total += n;
    EXPECT_GT(total, 0u) << path;
    // Checks the premise: if the size matched the bytes read, the case would no longer show that
    // unchanged() disregards it.
    EXPECT_NE(total, static_cast<size_t>(info.st_size)) << path << ": its size is no longer a lie";
    process::Result<bool> unchanged = in.unchanged();
    EXPECT_TRUE(unchanged.ok()) << path;
    EXPECT_TRUE(unchanged.value) << path;
  }
  if (!missing.empty()) GTEST_SKIP() << "no" << missing << " here (proc or sysfs not mounted)";
}

}  // namespace
}  // namespace files
