#include "process/exit_record.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <pty.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/read_until_quiet.h"
#include "support/temp_folder.h"

namespace {

using namespace process;
using testing_support::TempFolder;

TEST(ExitRecord, RemovesOnlyTheTemporariesStillRemembered) {
  TempFolder folder;
  for (const char* name : {"a", "b", "c"}) folder.write(name, "x");
  int fd = open(folder.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(process::add_temporary(fd, "a").ok());
  ASSERT_TRUE(process::add_temporary(fd, "b").ok());
  process::forget_temporary(fd, "a");
  process::remove_temporaries();
  EXPECT_TRUE(folder.exists("a"));
  EXPECT_FALSE(folder.exists("b"));
  EXPECT_TRUE(folder.exists("c"));
  // Once removed, a path is forgotten: a file made later under it stays.
  folder.write("b", "y");
  process::remove_temporaries();
  EXPECT_TRUE(folder.exists("b"));
  close(fd);
}

TEST(ExitRecord, RefusesWhenFullOrTooLong) {
  std::string too_long(NAME_MAX + 1, 'x');
  EXPECT_EQ(process::add_temporary(AT_FDCWD, too_long.c_str()).error(), ENAMETOOLONG);
  int added = 0;
  process::Outcome outcome = process::Outcome::worked();
  while (added < 100 && (outcome = process::add_temporary(
                             AT_FDCWD, ("nonexistent-t" + std::to_string(added)).c_str()))
                            .ok()) {
    ++added;
  }
  EXPECT_GT(added, 1);
  EXPECT_LT(added, 100);
  EXPECT_EQ(outcome.error(), EMFILE);
  process::remove_temporaries();
  EXPECT_TRUE(process::add_temporary(AT_FDCWD, "nonexistent-again").ok());
  process::remove_temporaries();
}

// Only a fault's signal sent by another process waits, and only during a copy over an old file;
// the sender's pid counts only where the kernel vouches for it (SI_TKILL).
TEST(ExitRecord, AFaultWaitsOnlyWhenSentFromOutsideDuringACopyOverAnOldFile) {
  struct Case {
    const char* what;
    int code;
    pid_t sender;
    bool overwriting;
    bool waits;
  };
  const Case cases[] = {
      {"kill from another process during the copy", SI_USER, getpid() + 1, true, true},
      {"sigqueue from another process during the copy", SI_QUEUE, getpid() + 1, true, true},
      {"sigqueue forging the program's own pid", SI_QUEUE, getpid(), true, true},
      {"tgkill from another process", SI_TKILL, getpid() + 1, true, true},
      {"the program's own raise or abort", SI_TKILL, getpid(), true, false},
      {"a real fault", SEGV_MAPERR, 0, true, false},
      {"the kernel's own signal", SI_KERNEL, 0, true, false},
      {"kill from another process, no copy going on", SI_USER, getpid() + 1, false, false},
  };
  for (const Case& c : cases) {
    siginfo_t info = {};
    info.si_code = c.code;
    info.si_pid = c.sender;
    if (c.overwriting) process::begin_overwrite();
    EXPECT_EQ(process::fault_waits(info), c.waits) << c.what;
    process::end_overwrite();
  }
}

TEST(ExitRecord, RestoresSettingsAndUndoesMarkedChanges) {
  int master, slave;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios found;
  tcgetattr(slave, &found);
  termios raw = found;
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);
  process::set_terminal(slave, found);
  process::mark_terminal_change(process::kScrollRegion, true);
  process::mark_terminal_change(process::kBellTone, true);
  process::mark_terminal_change(process::kBellTone, false);
  process::restore_terminal();
  termios after;
  tcgetattr(slave, &after);
  EXPECT_EQ(after.c_lflag, found.c_lflag);
  EXPECT_EQ(after.c_iflag, found.c_iflag);
  EXPECT_EQ(read_written_before(master, slave),
            "\x1b[0m\x1b"
            "7\x1b[r\x1b"
            "8");
  // Restored once: a second call has no terminal left to touch.
  tcsetattr(slave, TCSANOW, &raw);
  process::restore_terminal();
  tcgetattr(slave, &after);
  EXPECT_EQ(after.c_lflag, raw.c_lflag);
  close(master);
  close(slave);
}

// The ending the screen left last is written once, after what undoes the changes; a forgotten one
// or one too long for the record is not.
TEST(ExitRecord, WritesTheLastEndingGivenUnlessForgotten) {
  const std::string too_long(100, 'x');
  struct Case {
    std::vector<std::string> given;  // "-": forgotten
    const char* written;
  };
  const Case cases[] = {
      {{}, ""},
      {{"\x1b[26;1H\x1b[J"}, "\x1b[26;1H\x1b[J"},
      {{"first", "\x1b[25;1H\r\n\x1b[J"}, "\x1b[25;1H\r\n\x1b[J"},
      {{"first", "second", "third"}, "third"},
      {{"first", "-"}, ""},
      {{"first", too_long}, ""},
  };
  for (const Case& c : cases) {
    int master, slave;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios found;
    tcgetattr(slave, &found);
    cfmakeraw(&found);  // the bytes as written, with no line-feed translation
    tcsetattr(slave, TCSANOW, &found);
    process::set_terminal(slave, found);
    for (const std::string& bytes : c.given) {
      if (bytes == "-") {
        process::forget_terminal_ending();
      } else {
        process::set_terminal_ending(bytes);
      }
    }
    process::restore_terminal();
    EXPECT_EQ(read_written_before(master, slave), "\x1b[0m" + std::string(c.written));
    // Written once: the next end has none left.
    process::set_terminal(slave, found);
    process::restore_terminal();
    EXPECT_EQ(read_written_before(master, slave), "\x1b[0m");
    close(master);
    close(slave);
  }
}

}  // namespace
