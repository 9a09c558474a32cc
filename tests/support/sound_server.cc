#include "support/sound_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

namespace testing_support {
namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

constexpr int kStartTimeoutMs = 15000;
// Recorded as the program plays: no conversion between the stream, the sink and the recording.
constexpr const char* kNullSink =
    "module-null-sink sink_name=rec format=s16le rate=48000 channels=1";

// WirePlumber without a desktop session: nothing of it that needs D-Bus, and no devices to
// look for, so that the null sink is the only one and the default.
constexpr const char* kWirePlumberMain =
    "default_access.properties[\"enable-flatpak-portal\"] = false\n"
    "alsa_monitor.enabled = false\n"
    "v4l2_monitor.enabled = false\n"
    "libcamera_monitor.enabled = false\n";
constexpr const char* kWirePlumberBluetooth = "bluez_monitor.enabled = false\n";

// Starts a program with these variables set (unset where the value is empty), its output and
// errors into files.
pid_t spawn(const std::vector<std::string>& argv, const Env& env, const std::string& out,
            const std::string& log) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  for (const auto& [name, value] : env) {
    if (value.empty()) {
      unsetenv(name.c_str());
    } else {
      setenv(name.c_str(), value.c_str(), 1);
    }
  }
  int in = open("/dev/null", O_RDONLY);
  int output = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int errors = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || output < 0 || errors < 0) _exit(126);
  dup2(in, STDIN_FILENO);
  dup2(output, STDOUT_FILENO);
  dup2(errors, STDERR_FILENO);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

// The wait status once it has ended, or -1 while it runs.
int ended(pid_t pid) {
  int status;
  return waitpid(pid, &status, WNOHANG) == pid ? status : -1;
}

// Asks it to end with the signal; kills it if it has not within the time.
void stop(pid_t& pid, int sig, int timeout_ms) {
  if (pid <= 0) return;
  kill(pid, sig);
  int64_t deadline = now_ms() + timeout_ms;
  while (ended(pid) == -1) {
    if (now_ms() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      break;
    }
    usleep(10000);
  }
  pid = -1;
}

// Runs a program to its end; its exit status, or -1 if it had not ended within the time.
int run_to_end(const std::vector<std::string>& argv, const Env& env, const std::string& out,
               const std::string& log) {
  pid_t pid = spawn(argv, env, out, log);
  if (pid < 0) return -1;
  int64_t deadline = now_ms() + kStartTimeoutMs;
  int status;
  while ((status = ended(pid)) == -1) {
    if (now_ms() > deadline) {
      stop(pid, SIGKILL, 0);
      return -1;
    }
    usleep(10000);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool accepts(const std::string& path) {
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

off_t size_of(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? info.st_size : 0;
}

bool installed(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  for (size_t start = 0; start <= folders.size();) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    if (access((folders.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

std::vector<std::string> programs_for(SoundServerKind kind) {
  if (kind == SoundServerKind::pulseaudio) return {"pulseaudio", "pactl", "parec"};
  return {"pipewire", "wireplumber", "pipewire-pulse", "pactl", "parec"};
}

}  // namespace

SoundServer::SoundServer(SoundServerKind kind) {
  std::string absent = missing(kind);
  if (!absent.empty()) {
    fail("not installed: " + absent + " (scripts/install-deps installs them)");
  } else if (kind == SoundServerKind::pulseaudio) {
    start_pulseaudio();
  } else {
    start_pipewire();
  }
}

SoundServer::~SoundServer() {
  stop(recorder_, SIGINT, 3000);
  freeze(false);  // a stopped server would not hear that it should end
  for (auto daemon = daemons_.rbegin(); daemon != daemons_.rend(); ++daemon) {
    stop(*daemon, SIGTERM, 3000);
  }
}

std::string SoundServer::missing(SoundServerKind kind) {
  std::string names;
  for (const std::string& program : programs_for(kind)) {
    if (!installed(program)) names += (names.empty() ? "" : ", ") + program;
  }
  return names;
}

std::string SoundServer::address() const {
  return "unix:" + socket_;
}

// A home and a runtime folder of its own, for its cookie and its runtime files: nothing of it
// in the user's home or in /tmp.
void SoundServer::start_pulseaudio() {
  std::string run = make_runtime_folder();
  if (run.empty()) return;
  socket_ = folder_.file("pulse.sock");
  env_ = {{"HOME", folder_.path()}, {"XDG_RUNTIME_DIR", run}};
  start_daemon({"pulseaudio", "--daemonize=no", "-n", "--exit-idle-time=-1", "--disable-shm=yes",
                "--load=module-native-protocol-unix socket=" + socket_ + " auth-anonymous=1"},
               socket_) &&
      add_null_sink();
}

// PipeWire, its session manager and its Pulse server, all on a private runtime folder and
// without a session bus.
void SoundServer::start_pipewire() {
  std::string run = make_runtime_folder();
  if (run.empty()) return;
  std::string config = folder_.file("config");
  std::filesystem::create_directories(config + "/wireplumber/main.lua.d");
  std::filesystem::create_directories(config + "/wireplumber/bluetooth.lua.d");
  folder_.write("config/wireplumber/main.lua.d/60-private.lua", kWirePlumberMain);
  folder_.write("config/wireplumber/bluetooth.lua.d/60-private.lua", kWirePlumberBluetooth);
  socket_ = run + "/pulse/native";
  env_ = {{"HOME", folder_.path()},
          {"XDG_RUNTIME_DIR", run},
          {"XDG_CONFIG_HOME", config},
          {"DBUS_SESSION_BUS_ADDRESS", ""}};
  start_daemon({"pipewire"}, run + "/pipewire-0") && start_daemon({"wireplumber"}, "") &&
      start_daemon({"pipewire-pulse"}, socket_) && add_null_sink();
}

// The servers' runtime folder, only the user's as they want it; empty, the failure said, when
// it cannot be made.
std::string SoundServer::make_runtime_folder() {
  std::string run = folder_.file("run");
  if (mkdir(run.c_str(), 0700) != 0) {
    fail("cannot make the runtime folder " + run + ": " + std::strerror(errno));
    return "";
  }
  return run;
}

// Starts it and waits until the socket takes connections, if it has one to wait for.
bool SoundServer::start_daemon(const std::vector<std::string>& argv, const std::string& socket) {
  const std::string& name = argv[0];
  pid_t pid = spawn(argv, env_, folder_.file(name + ".out"), folder_.file(name + ".log"));
  if (pid < 0) {
    fail("fork failed");
    return false;
  }
  daemons_.push_back(pid);
  int64_t deadline = now_ms() + kStartTimeoutMs;
  while (!socket.empty() && !accepts(socket)) {
    if (ended(pid) != -1) {
      daemons_.back() = -1;
      fail(name + " ended at start-up");
      return false;
    }
    if (now_ms() > deadline) {
      fail(name + " took no connection within 15 s");
      return false;
    }
    usleep(20000);
  }
  return true;
}

// Adds the sink to record, and waits until it is the one every stream plays on.
bool SoundServer::add_null_sink() {
  Env env = env_;
  env.emplace_back("PULSE_SERVER", address());
  std::vector<std::string> load = {"pactl", "load-module"};
  for (std::string_view rest = kNullSink; !rest.empty();) {
    size_t space = rest.find(' ');
    load.emplace_back(rest.substr(0, space));
    rest = space == std::string_view::npos ? "" : rest.substr(space + 1);
  }
  if (run_to_end(load, env, folder_.file("pactl.out"), folder_.file("pactl.log")) != 0) {
    fail("pactl could not add the null sink");
    return false;
  }
  int64_t deadline = now_ms() + kStartTimeoutMs;
  while (folder_.read("default.out") != "rec\n") {
    run_to_end({"pactl", "get-default-sink"}, env, folder_.file("default.out"),
               folder_.file("pactl.log"));
    if (now_ms() > deadline) {
      fail("the null sink did not become the default within 15 s");
      return false;
    }
    usleep(20000);
  }
  return true;
}

bool SoundServer::start_recording() {
  if (!error_.empty()) return false;
  Env env = env_;
  env.emplace_back("PULSE_SERVER", address());
  recorder_ = spawn({"parec", "-d", "rec.monitor", "--raw", "--format=s16le", "--rate=48000",
                     "--channels=1", "--latency-msec=10"},
                    env, folder_.file("rec.raw"), folder_.file("parec.log"));
  int64_t deadline = now_ms() + kStartTimeoutMs;
  while (size_of(folder_.file("rec.raw")) == 0) {
    int status = ended(recorder_);
    if (status != -1 || now_ms() > deadline) {
      if (status == -1) stop(recorder_, SIGKILL, 0);
      recorder_ = -1;
      fail("parec recorded nothing");
      return false;
    }
    usleep(10000);
  }
  return true;
}

size_t SoundServer::samples_recorded() const {
  return static_cast<size_t>(size_of(folder_.file("rec.raw"))) / sizeof(int16_t);
}

std::vector<int16_t> SoundServer::stop_recording() {
  stop(recorder_, SIGINT, 3000);
  std::string bytes = folder_.read("rec.raw");
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

void SoundServer::freeze(bool frozen) {
  for (pid_t daemon : daemons_) {
    if (daemon > 0) kill(daemon, frozen ? SIGSTOP : SIGCONT);
  }
}

void SoundServer::fail(const std::string& why) {
  error_ = why;
  std::string log;
  for (const char* name :
       {"pulseaudio", "pipewire", "wireplumber", "pipewire-pulse", "pactl", "parec"}) {
    std::string messages = folder_.read(std::string(name) + ".log");
    if (!messages.empty()) log += "-- " + std::string(name) + ":\n" + messages;
  }
  if (!log.empty()) error_ += "; their messages:\n" + log;
}

}  // namespace testing_support
