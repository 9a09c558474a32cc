/*
 * Checks how the sound server's address is chosen, from a given set of places and from the
 * environment, and what connecting reports when it fails. The fixture builds a temporary folder
 * with real listening sockets, a plain file and small config files. The first test passes those
 * paths straight to the lookup; the second sets environment variables and reads back the places
 * derived from them. The last goes through the whole connection, once with nothing to find and
 * once with a named socket that does not exist.
 */
#include "sound/server_address.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "sound/sound.h"
#include "support/saved_env.h"
#include "support/temp_folder.h"

namespace {

using sound::ServerPlaces;
using testing_support::SavedEnv;
using testing_support::TempFolder;

// A socket listening at the path, as a server's.
class Listening {
 public:
  explicit Listening(const std::string& path) : fd_(socket(AF_UNIX, SOCK_STREAM, 0)) {
    // The address starts zeroed and the copy below stops one byte short of the array, so the path
    // is null-terminated whatever its length.
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    // listen runs only after bind succeeds. If socket failed, fd_ is -1 and bind fails too, so
    // bound_ alone tells whether the whole setup worked.
    bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
             listen(fd_, 1) == 0;
  }
  ~Listening() { close(fd_); }
  bool bound() const { return bound_; }

 private:
  int fd_;
  bool bound_ = false;
};

// Runtime folders with a server, with none, and with a plain file where its socket would be;
// a system-wide socket; and client.conf files.
class ServerAddress : public ::testing::Test {
 protected:
  // Parents come before children, since mkdir creates one level at a time. A failed ASSERT here is
  // fatal, and GoogleTest then skips the test body.
  void SetUp() override {
    ASSERT_EQ(mkdir(place("run").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(place("run/pulse").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(place("empty-run").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(place("file-run").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(place("file-run/pulse").c_str(), 0700), 0);
    // An ordinary file at the socket's path: it exists but nobody can connect to it, so a lookup
    // that tested only for existence would wrongly accept it.
    folder.write("file-run/pulse/native", "");
    own.emplace(place("run/pulse/native"));
    system_wide.emplace(place("system.sock"));
    ASSERT_TRUE(own->bound() && system_wide->bound());
    // Leading spaces, spaces round the equals sign and a trailing comment must all be dropped: the
    // value expected from this line is exactly tcp:conf.example:4713.
    folder.write("named.conf", "; the server\n  default-server = tcp:conf.example:4713 ; a note\n");
    // The line ends in CR LF, and the expected tcp:tight has no carriage return at its end.
    folder.write("tight.conf", "default-server=tcp:tight\r\n");
    // An empty value is a setting in its own right: read after named.conf it cancels that file's
    // server, but a later file can name one again.
    folder.write("unsets.conf", "default-server =\n");
    folder.write("commented.conf", "; default-server = tcp:no\n# default-server = tcp:no\n");
    folder.write("other.conf", "autospawn = no\ndefault-sink = x\n");
  }
  std::string place(const char* name) const { return folder.file(name); }

  TempFolder folder;
  // Optional, so that each socket is bound in SetUp once its folder exists. Declared after the
  // folder, they are destroyed, and so closed, before it.
  std::optional<Listening> own, system_wide;
};

TEST_F(ServerAddress, TheServerIsNamedByTheFirstPlaceThatHoldsOne) {
  struct Case {
    const char* what;
    std::string pulse_server;
    std::vector<std::string> configs;
    std::string runtime;
    std::string system;
    std::string reached;  // empty: none
  };
  // Nothing is ever created at none, so it serves as a system-wide socket path with no server
  // behind it.
  const std::string run = place("run"), none = place("none"), sys = place("system.sock");
  const Case cases[] = {
      {"nothing anywhere", "", {}, "", none, ""},
      {"PULSE_SERVER first", "tcp:env", {place("named.conf")}, run, sys, "tcp:env"},
      {"then a config's default-server",
       "",
       {place("named.conf")},
       run,
       sys,
       "tcp:conf.example:4713"},
      {"written without spaces", "", {place("tight.conf")}, "", none, "tcp:tight"},
      {"a later config unsets it", "", {place("named.conf"), place("unsets.conf")}, "", none, ""},
      {"the later config names it",
       "",
       {place("unsets.conf"), place("tight.conf")},
       "",
       none,
       "tcp:tight"},
      {"commented out", "", {place("commented.conf"), place("other.conf")}, "", none, ""},
      {"a config not there",
       "",
       {place("missing.conf")},
       run,
       none,
       "unix:" + run + "/pulse/native"},
      {"then the runtime folder's socket",
       "",
       {place("other.conf")},
       run,
       sys,
       "unix:" + run + "/pulse/native"},
      {"a runtime folder with no server", "", {}, place("empty-run"), none, ""},
      {"a plain file for its socket", "", {}, place("file-run"), none, ""},
      {"then the system-wide socket", "", {}, place("empty-run"), sys, "unix:" + sys},
      {"the system-wide socket alone", "", {}, "", sys, "unix:" + sys},
  };
  for (const Case& c : cases) {
    // The initialisers go by position: PULSE_SERVER's value, the configs in reading order, the
    // runtime folder, then the system-wide socket.
    ServerPlaces places{c.pulse_server, c.configs, c.runtime, c.system};
    process::Result<std::string> server = sound::server_to_reach(places);
    if (c.reached.empty()) {
      EXPECT_FALSE(server.ok()) << c.what << ": " << server.value;
      EXPECT_EQ(server.outcome.step(), sound::kNoServerStep) << c.what;
      EXPECT_EQ(server.outcome.error(), ENOENT) << c.what;
    } else {
      EXPECT_TRUE(server.ok()) << c.what;
      EXPECT_EQ(server.value, c.reached) << c.what;
    }
  }
}

TEST_F(ServerAddress, TheEnvironmentSaysWhichConfigsAreRead) {
  SavedEnv server("PULSE_SERVER"), runtime("XDG_RUNTIME_DIR"), chosen("PULSE_CLIENTCONFIG"),
      config_home("XDG_CONFIG_HOME");
  ASSERT_EQ(setenv("PULSE_SERVER", "tcp:env", 1), 0);
  ASSERT_EQ(setenv("XDG_RUNTIME_DIR", place("run").c_str(), 1), 0);
  ASSERT_EQ(setenv("PULSE_CLIENTCONFIG", place("named.conf").c_str(), 1), 0);
  ServerPlaces places = sound::server_places();
  EXPECT_EQ(places.pulse_server, "tcp:env");
  EXPECT_EQ(places.runtime_folder, place("run"));
  EXPECT_EQ(places.client_configs, std::vector<std::string>{place("named.conf")});

  // Without PULSE_CLIENTCONFIG: the user's, or the system's when the user has none, and then
  // the .d folders' files, the user's last and by name.
  ASSERT_EQ(unsetenv("PULSE_CLIENTCONFIG"), 0);
  ASSERT_EQ(setenv("XDG_CONFIG_HOME", place("config").c_str(), 1), 0);
  // The config folder has not been created yet, so the user has no client.conf and the system's
  // path comes first.
  EXPECT_EQ(sound::server_places().client_configs.front(), "/etc/pulse/client.conf");
  ASSERT_EQ(mkdir(place("config").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(place("config/pulse").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(place("config/pulse/client.conf.d").c_str(), 0700), 0);
  folder.write("config/pulse/client.conf", "");
  folder.write("config/pulse/client.conf.d/b.conf", "");
  folder.write("config/pulse/client.conf.d/a.conf", "");
  // This name does not end in .conf. Were it picked up, it would sort after a.conf and upset the
  // comparison of the last two entries.
  folder.write("config/pulse/client.conf.d/a.conf~", "");
  places = sound::server_places();
  // Only a lower bound, because the system's own .d folder may add files that vary by machine. It
  // also keeps end() - 2 below within the vector.
  ASSERT_GE(places.client_configs.size(), 3u);
  EXPECT_EQ(places.client_configs.front(), place("config/pulse/client.conf"));
  EXPECT_EQ(std::vector<std::string>(places.client_configs.end() - 2, places.client_configs.end()),
            (std::vector<std::string>{place("config/pulse/client.conf.d/a.conf"),
                                      place("config/pulse/client.conf.d/b.conf")}));
}

// Connecting says why there is no connection: no server to reach, so libpulse is not asked at
// all; or the one named does not answer.
TEST_F(ServerAddress, ConnectingSaysWhyThereIsNoConnection) {
  // The default system-wide path lies outside the temporary folder, so a socket there would be
  // found by the first connection attempt, which expects none.
  if (access(ServerPlaces().system_socket.c_str(), F_OK) == 0) {
    GTEST_SKIP() << "this machine runs a system-wide sound server";
  }
  SavedEnv server("PULSE_SERVER"), runtime("XDG_RUNTIME_DIR"), chosen("PULSE_CLIENTCONFIG"),
      home("HOME");
  ASSERT_EQ(unsetenv("PULSE_SERVER"), 0);
  ASSERT_EQ(unsetenv("XDG_RUNTIME_DIR"), 0);
  // other.conf sets no default-server, so with the two variables above unset the lookup runs
  // through every place and finds nothing.
  ASSERT_EQ(setenv("PULSE_CLIENTCONFIG", place("other.conf").c_str(), 1), 0);
  ASSERT_EQ(setenv("HOME", place("empty-run").c_str(), 1), 0);
  process::Result<std::unique_ptr<sound::Player>> none = sound::connect_to_server();
  EXPECT_FALSE(none.ok());
  EXPECT_EQ(none.value, nullptr);
  EXPECT_EQ(none.outcome.step(), sound::kNoServerStep);

  // A server named by PULSE_SERVER is taken as it stands, without looking for its socket, so the
  // failure comes from a later step than the lookup.
  ASSERT_EQ(setenv("PULSE_SERVER", ("unix:" + place("missing.sock")).c_str(), 1), 0);
  process::Result<std::unique_ptr<sound::Player>> refused = sound::connect_to_server();
  EXPECT_FALSE(refused.ok());
  EXPECT_EQ(refused.value, nullptr);
  EXPECT_NE(refused.outcome.step(), sound::kNoServerStep);  // libpulse's, or its loading's
  // HOME points at this folder, so the check shows that neither attempt left files in the user's
  // home.
  EXPECT_TRUE(testing_support::names_in(place("empty-run")).empty());
}

}  // namespace
