// The test rig itself: what the program under test is given.
#include "support/pty_session.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace testing_support {
namespace {

bool is_folder(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// What the sound library writes (a cookie under HOME, runtime files under XDG_RUNTIME_DIR) lands
// in folders of the session's own, private, and gone with it; never the user's own home.
TEST(PtySession, GivesTheProgramAHomeAndARuntimeFolderOfItsOwnRemovedAtTheEnd) {
  TempFolder folder;
  folder.write("show",
               "#!/bin/sh\n"
               "printf '%s\\n%s\\n%s\\n' \"$HOME\" \"$XDG_RUNTIME_DIR\" "
               "\"$(stat -c %a \"$XDG_RUNTIME_DIR\")\"\n");
  ASSERT_EQ(chmod(folder.file("show").c_str(), 0755), 0);
  std::string home, runtime;
  {
    SessionOptions options;
    options.program = folder.file("show");
    PtySession s(options);
    int status = s.wait_exit();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << s.screen().dump();
    home = s.screen().row(1);
    runtime = s.screen().row(2);
    EXPECT_EQ(s.screen().row(3), "700");
    const char* own_home = std::getenv("HOME");
    EXPECT_NE(home, own_home ? own_home : "") << s.screen().dump();
    EXPECT_NE(home, runtime);
    EXPECT_TRUE(is_folder(home)) << home;
    EXPECT_TRUE(is_folder(runtime)) << runtime;
  }
  EXPECT_FALSE(is_folder(home)) << home;
  EXPECT_FALSE(is_folder(runtime)) << runtime;
}

// A bell is placed between when the terminal was last seen without it and when it was read: a
// test that was busy elsewhere meanwhile gets a wide span around the bell, never one after it.
TEST(PtySession, PlacesEachBellBetweenTheLastEmptyReadAndItsOwn) {
  TempFolder folder;
  folder.write("ring", "#!/bin/sh\nsleep 0.3; printf '\\a'; sleep 1.2; printf '\\a'\n");
  ASSERT_EQ(chmod(folder.file("ring").c_str(), 0755), 0);
  SessionOptions options;
  options.program = folder.file("ring");
  int64_t started = now_ms();
  PtySession s(options);
  usleep(1000 * 1000);  // not reading while the first bell rings
  ASSERT_TRUE(s.wait_until([&] { return s.screen().bells() == 2; }));
  const std::vector<Moment>& bells = s.bell_moments();
  ASSERT_EQ(bells.size(), 2u);
  EXPECT_GE(bells[0].earliest, started);
  EXPECT_LE(bells[0].earliest, started + 300);
  EXPECT_GE(bells[0].latest, started + 1000);
  // Read as it came, after the reads that found nothing since the first.
  EXPECT_GE(bells[1].earliest, bells[0].latest);
  int status = s.wait_exit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace testing_support
