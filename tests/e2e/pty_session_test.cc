// The test rig itself: what the program under test is given.
#include "support/pty_session.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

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

}  // namespace
}  // namespace testing_support
