#include "support/sound_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <utility>

namespace testing_support {
namespace {

constexpr int kStartTimeoutMs = 15000;

// Starts a program with these variables added, its output and errors into files.
pid_t spawn(const std::vector<std::string>& argv,
            const std::vector<std::pair<std::string, std::string>>& env, const std::string& out,
            const std::string& log) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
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

}  // namespace

SoundServer::SoundServer() {
  server_ =
      spawn({"pulseaudio", "--daemonize=no", "-n", "--exit-idle-time=-1", "--disable-shm=yes",
             "--load=module-native-protocol-unix socket=" + folder_.file("pulse.sock") +
                 " auth-anonymous=1",
             "--load=module-null-sink sink_name=rec"},
            {{"HOME", folder_.path()}}, folder_.file("server.out"), folder_.file("server.log"));
  if (server_ < 0) {
    fail("fork failed");
  } else if (!wait_for_socket()) {
    stop(server_, SIGKILL, 0);
  }
}

SoundServer::~SoundServer() {
  stop(recorder_, SIGINT, 3000);
  stop(server_, SIGTERM, 3000);
}

std::string SoundServer::address() const {
  return "unix:" + folder_.file("pulse.sock");
}

bool SoundServer::wait_for_socket() {
  int64_t deadline = now_ms() + kStartTimeoutMs;
  while (!accepts(folder_.file("pulse.sock"))) {
    int status = ended(server_);
    if (status != -1) {
      server_ = -1;
      if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
        fail("pulseaudio is not installed (scripts/install-deps installs it)");
      } else {
        fail("pulseaudio ended at start-up");
      }
      return false;
    }
    if (now_ms() > deadline) {
      fail("pulseaudio took no connection within 15 s");
      return false;
    }
    usleep(20000);
  }
  return true;
}

bool SoundServer::start_recording() {
  if (!error_.empty()) return false;
  recorder_ = spawn({"parec", "-d", "rec.monitor", "--raw", "--format=s16le", "--rate=48000",
                     "--channels=1", "--latency-msec=10"},
                    {{"HOME", folder_.path()}, {"PULSE_SERVER", address()}},
                    folder_.file("rec.raw"), folder_.file("parec.log"));
  int64_t deadline = now_ms() + kStartTimeoutMs;
  while (size_of(folder_.file("rec.raw")) == 0) {
    int status = ended(recorder_);
    if (status != -1 || now_ms() > deadline) {
      if (status == -1) stop(recorder_, SIGKILL, 0);
      recorder_ = -1;
      bool missing = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 127;
      fail(missing ? "parec is not installed (scripts/install-deps installs pulseaudio-utils)"
                   : "parec recorded nothing");
      return false;
    }
    usleep(10000);
  }
  return true;
}

std::vector<int16_t> SoundServer::stop_recording() {
  stop(recorder_, SIGINT, 3000);
  std::string bytes = folder_.read("rec.raw");
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

void SoundServer::fail(const std::string& why) {
  error_ = why;
  std::string log = folder_.read("server.log") + folder_.read("parec.log");
  if (!log.empty()) error_ += "; its messages:\n" + log;
}

}  // namespace testing_support
