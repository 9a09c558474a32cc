#include "support/pty_session.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "support/process_state.h"

namespace testing_support {
namespace {

// Runs in the child before it changes user, so the file is opened with the rights of the test
// process. An empty path leaves the descriptor on the terminal.
void redirect(const std::string& path, int fd, int flags) {
  if (path.empty()) return;
  int file = open(path.c_str(), flags, 0644);
  if (file < 0) _exit(127);
  dup2(file, fd);
  close(file);
}

// As a login shell starts a program: whatever the test runner ignores or blocks (a CI started
// under nohup, say) must not reach the program under test.
void start_with_default_signals() {
  // Ignored signals stay ignored across exec, so they are reset here. The calls for SIGKILL and
  // SIGSTOP fail, which changes nothing.
  for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Who the program runs as: looked up before the fork, switched to in the child.
struct Identity {
  bool wanted = false;
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;
};

// Runs in the parent, where an unknown user can still be reported by an exception. An empty name
// gives an identity with wanted false, for which become does nothing.
Identity identity_of(const std::string& user) {
  Identity identity;
  if (user.empty()) return identity;
  passwd* entry = getpwnam(user.c_str());
  if (!entry) throw std::runtime_error("no user " + user);
  identity.wanted = true;
  identity.uid = entry->pw_uid;
  identity.gid = entry->pw_gid;
  // On input the room in the list, on return the number of groups found; more than 64 makes the
  // call fail.
  int count = 64;
  identity.groups.resize(static_cast<size_t>(count));
  if (getgrouplist(user.c_str(), entry->pw_gid, identity.groups.data(), &count) < 0) {
    throw std::runtime_error("too many groups for " + user);
  }
  identity.groups.resize(static_cast<size_t>(count));
  return identity;
}

void become(const Identity& identity) {
  if (!identity.wanted) return;
  // Groups first and the user last, because setuid gives up the right to make the other calls. The
  // child's exit codes tell the step that failed: 124 here, 125 for the folder, 126 for the
  // terminal, 127 for a redirection or the exec.
  if (setgroups(identity.groups.size(), identity.groups.data()) != 0 || setgid(identity.gid) != 0 ||
      setuid(identity.uid) != 0) {
    _exit(124);
  }
}

// A private folder for the program, owned by the user it runs as.
void make_private_folder(const std::string& path, const Identity& identity) {
  if (mkdir(path.c_str(), 0700) != 0) throw std::runtime_error("mkdir " + path);
  if (identity.wanted && chown(path.c_str(), identity.uid, identity.gid) != 0) {
    throw std::runtime_error("chown " + path);
  }
}

[[noreturn]] void start_shell() {
  // With no startup files read, the prompt stays exactly "$ ". TERM is set here again, so a shell
  // session gets xterm whatever the options say.
  setenv("PS1", "$ ", 1);
  setenv("HISTFILE", "/dev/null", 1);
  setenv("TERM", "xterm", 1);
  execl("/bin/bash", "bash", "--norc", "--noprofile", "-i", static_cast<char*>(nullptr));
  _exit(127);
}

// The job in the foreground of the terminal, waited for through its stops; this process ends
// as the job does.
[[noreturn]] void run_as_job(const std::string& program) {
  pid_t job = fork();
  if (job == 0) {
    // The job gets a process group of its own. Taking the foreground from a background group
    // raises SIGTTOU, which would stop the job, so it is ignored for that one call and then reset,
    // since an ignored signal would stay ignored in the program.
    setpgid(0, 0);
    signal(SIGTTOU, SIG_IGN);
    tcsetpgrp(STDIN_FILENO, getpid());
    signal(SIGTTOU, SIG_DFL);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  // WUNTRACED makes waitpid return at each stop as well; the loop then waits again until the job
  // has really ended.
  while (waitpid(job, &status, WUNTRACED) == job && WIFSTOPPED(status)) {
  }
  // Dies by the same signal as the job, so whoever waits for this process sees the same kind of
  // end.
  if (WIFSIGNALED(status)) {
    signal(WTERMSIG(status), SIG_DFL);
    raise(WTERMSIG(status));
  }
  _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 127);
}

int run(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str());
}

// What a process's /proc file says after `key`, as a number; -1 when it cannot be read.
long long proc_number(pid_t pid, const char* file, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  std::string line;
  while (std::getline(in, line)) {
    // The key must start the line, so "voluntary_ctxt_switches:" does not match the "nonvoluntary"
    // line. atoll skips the blanks before the number.
    if (line.rfind(key, 0) == 0) return std::atoll(line.c_str() + key.size());
  }
  return -1;
}

// Every byte the process has read, from any descriptor.
long long bytes_read_by(pid_t pid) {
  return proc_number(pid, "io", "rchar: ");
}

}  // namespace

const char* program_path() {
  return MARROW_PROGRAM;
}

namespace {

bool user_ready(const std::string& user, const std::string& group) {
  if (!getpwnam(user.c_str())) return false;
  if (group.empty()) return true;
  struct group* team = getgrnam(group.c_str());
  if (!team) return false;
  // Looks only at the group's member list, which ends with a null; a user who has the group just
  // as primary group is not found here.
  for (char** member = team->gr_mem; *member; ++member) {
    if (user == *member) return true;
  }
  return false;
}

}  // namespace

bool ensure_user(const std::string& user, const std::string& group) {
  if (geteuid() != 0) return false;
  // Tests run side by side: one may hold the user database's lock for a moment.
  for (int attempt = 0; attempt < 20 && !user_ready(user, group); ++attempt) {
    // The first attempt starts at once, and the later ones wait 200 ms, at most 19 times or 3.8
    // seconds in all.
    if (attempt > 0) usleep(200000);
    // Each step is tried only while its result is missing, or can be repeated without harm. The
    // commands' results are not used: user_ready decides.
    if (!group.empty() && !getgrnam(group.c_str())) run("groupadd -f " + group);
    if (!getpwnam(user.c_str())) run("useradd -M -U -s /bin/false " + user);
    if (!group.empty()) run("usermod -a -G " + group + " " + user);
  }
  return user_ready(user, group);
}

ProgramCopy::ProgramCopy() {
  char pattern[] = "/tmp/marrow-program-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp");
  folder_ = pattern;
  // mkdtemp makes the folder private to its owner, and an ordinary user must be able to reach the
  // copy.
  chmod(folder_.c_str(), 0755);
  path_ = folder_ + "/marrowtindale";
  std::ifstream in(program_path(), std::ios::binary);
  // The stream is a temporary, so the file is closed at the end of this statement; Linux refuses
  // to execute a file that is still open for writing.
  std::ofstream(path_, std::ios::binary) << in.rdbuf();
  chmod(path_.c_str(), 0755);
}

ProgramCopy::~ProgramCopy() {
  unlink(path_.c_str());
  rmdir(folder_.c_str());
}

PtySession::PtySession(const SessionOptions& options)
    : screen_(options.columns, options.rows), in_shell_(options.in_shell), as_job_(options.as_job) {
  screen_.feed(options.before);
  winsize size = {};
  size.ws_col = static_cast<unsigned short>(options.columns);
  size.ws_row = static_cast<unsigned short>(options.rows);
  if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty");
  // Programs of other sessions must not hold this terminal open.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  tcgetattr(slave_, &before_);
  Identity identity = identity_of(options.run_as);
  if (identity.wanted && fchown(slave_, identity.uid, identity.gid) != 0) {
    throw std::runtime_error("fchown of the terminal");
  }
  std::string home = own_.file("home");
  std::string runtime = own_.file("run");
  if (chmod(own_.path().c_str(), 0755) != 0) throw std::runtime_error("chmod " + own_.path());
  make_private_folder(home, identity);
  make_private_folder(runtime, identity);
  std::string program = options.program.empty() ? program_path() : options.program;
  seen_empty_ms_ = now_ms();  // nothing is written before the program starts
  pid_ = fork();
  if (pid_ == 0) {
    close(master_);
    int slave = dup(slave_);
    if (login_tty(slave) != 0) _exit(126);
    if (chdir(options.folder.c_str()) != 0) _exit(125);
    redirect(options.stdin_file, STDIN_FILENO, O_RDONLY);
    redirect(options.stdout_file, STDOUT_FILENO, O_WRONLY | O_CREAT | O_TRUNC);
    redirect(options.stderr_file, STDERR_FILENO, O_WRONLY | O_CREAT | O_TRUNC);
    if (options.file_size_limit >= 0) {
      rlimit limit = {static_cast<rlim_t>(options.file_size_limit),
                      static_cast<rlim_t>(options.file_size_limit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (options.term.empty()) {
      unsetenv("TERM");
    } else {
      setenv("TERM", options.term.c_str(), 1);
    }
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    for (const auto& [name, value] : options.env) setenv(name.c_str(), value.c_str(), 1);
    for (const std::string& name : options.unset) unsetenv(name.c_str());
    close(slave_);
    start_with_default_signals();
    become(identity);
    if (options.in_shell) start_shell();
    if (options.as_job) run_as_job(program);
    for (int fd : options.closed) close(fd);  // last, so nothing before the program takes them
    // Just before the program, so nothing of this process fails under it.
    if (options.address_space_limit >= 0) {
      rlimit limit = {static_cast<rlim_t>(options.address_space_limit),
                      static_cast<rlim_t>(options.address_space_limit)};
      setrlimit(RLIMIT_AS, &limit);
    }
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  fcntl(master_, F_SETFL, O_NONBLOCK);
}

PtySession::~PtySession() {
  // Once wait_exit has collected the child, its pid may belong to another process and must not be
  // killed.
  if (pid_ > 0 && status_ == -1) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
}

// A read that finds nothing has first waited for the kernel to hand over what was already
// written to the terminal, so what the next read returns was written after that read began.
void PtySession::pump(int timeout_ms) {
  if (master_ < 0) return;
  pollfd fd = {master_, POLLIN, 0};
  // Whatever poll says, the reads below find out what came and mark when it was not there.
  (void)poll(&fd, 1, timeout_ms);
  char buffer[8192];
  for (;;) {
    int64_t before = now_ms();
    ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) {
      if (n < 0 && errno == EAGAIN) seen_empty_ms_ = before;
      return;
    }
    // The clock counts whole milliseconds: the read was before the next one.
    last_output_ = {seen_empty_ms_, now_ms() + 1};
    int bells = screen_.bells();
    screen_.feed(std::string_view(buffer, static_cast<size_t>(n)));
    received_ += static_cast<size_t>(n);
    for (int bell = bells; bell < screen_.bells(); ++bell) bell_moments_.push_back(last_output_);
  }
}

void PtySession::send(std::string_view keys) {
  if (!keys.empty()) {
    pid_t program = program_pid();
    // The count of bytes read so far lets wait_until_waiting tell whether the program has read
    // since these keys. It is -1, meaning no such check, when it cannot be known.
    read_before_keys_ = program > 0 ? bytes_read_by(program) : -1;
  }
  int64_t deadline = now_ms() + 20000;
  while (!keys.empty() && now_ms() < deadline) {
    ssize_t n = write(master_, keys.data(), keys.size());
    if (n < 0 && errno == EAGAIN) {
      pump(5);  // the terminal's buffer is full until the program reads
      continue;
    }
    if (n <= 0) return;
    keys.remove_prefix(static_cast<size_t>(n));
  }
}

void PtySession::resize(int columns, int rows) {
  winsize size = {};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  pump(0);  // what was written before is shown at the old size
  // The kernel sends SIGWINCH to the terminal's foreground group when the size changes.
  ioctl(master_, TIOCSWINSZ, &size);
  screen_.resize(columns, rows);
}

// Writes to the slave side, so the bytes arrive on the screen as a program's output would.
void PtySession::write_to_terminal(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(slave_, bytes.data(), bytes.size());
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
    pump(0);
  }
}

bool PtySession::wait_until(const std::function<bool()>& condition, int timeout_ms) {
  int64_t deadline = now_ms() + timeout_ms;
  for (;;) {
    // Tested before the time is looked at, so even a timeout of 0 checks once. The pumps last at
    // most 20 ms, so conditions that no output announces, such as a process's state, are looked at
    // again soon.
    if (condition()) return true;
    int64_t left = deadline - now_ms();
    if (left <= 0) return false;
    pump(static_cast<int>(std::min<int64_t>(left, 20)));
  }
}

bool PtySession::wait_for_text(int column, int row, std::string_view text, int timeout_ms) {
  int length = 0;
  // Counts characters, not bytes, by leaving out UTF-8 continuation bytes: "più" has 4 bytes but
  // gives 3.
  for (char c : text) length += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return wait_until([&] { return screen_.text(column, row, length) == text; }, timeout_ms);
}

bool PtySession::wait_for_row(int row, std::string_view text, int timeout_ms) {
  return wait_until([&] { return screen_.row(row) == text; }, timeout_ms);
}

int PtySession::wait_for(std::string_view text, int timeout_ms) {
  wait_until([&] { return screen_.find_row(text) != 0; }, timeout_ms);
  // Looked up again after the wait, so the result is the row, or 0 when the text did not appear in
  // time.
  return screen_.find_row(text);
}

bool PtySession::reach_menu() {
  return wait_for_row(18, " Scrivi il numero :", 8000);
}

pid_t PtySession::program_pid() const {
  // Under a shell or a job, pid_ is the process in between and the program is its first listed
  // child; -1 while it has none.
  if (!in_shell_ && !as_job_) return pid_;
  std::ifstream children("/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) +
                         "/children");
  pid_t child = -1;
  return children >> child ? child : -1;
}

int PtySession::unread_input() const {
  int unread = -1;
  return ioctl(slave_, FIONREAD, &unread) == 0 ? unread : -1;
}

bool PtySession::read_all_shown(int timeout_ms) {
  // Saving and restoring the cursor leaves the picture as it is, so these bytes can follow the
  // program's output unseen. The literal is split because "\x1b7" would be read as one longer
  // hexadecimal escape.
  constexpr std::string_view kSaveAndRestoreCursor =
      "\x1b"
      "7\x1b"
      "8";
  // With 500 bytes received so far, the wait is for at least 504.
  size_t until = received_ + kSaveAndRestoreCursor.size();
  if (write(slave_, kSaveAndRestoreCursor.data(), kSaveAndRestoreCursor.size()) !=
      static_cast<ssize_t>(kSaveAndRestoreCursor.size())) {
    return false;
  }
  return wait_until([&] { return received_ >= until; }, timeout_ms);
}

// Typed keys reach the program through the kernel's own work, a moment after they are
// written: until the program has read since they were typed, its sleep may be the one before.
bool PtySession::wait_until_waiting(int timeout_ms) {
  return wait_until(
      [&] {
        pid_t program = program_pid();
        if (program <= 0 || master_ < 0) return false;
        if (read_before_keys_ >= 0) {
          // The program has not read since the keys were typed. Once it has, the mark is dropped
          // and later rounds skip this check.
          if (bytes_read_by(program) <= read_before_keys_) return false;
          read_before_keys_ = -1;
        }
        // Taken before the other checks and compared after them: a program that woke and slept
        // again in between has a higher count.
        long long switches = proc_number(program, "status", "voluntary_ctxt_switches:");
        // Output the screen has not been given yet. Returning false lets wait_until pump it and
        // try again.
        int unshown = -1;
        if (process_state(program) != 'S' || unread_input() != 0 ||
            ioctl(master_, FIONREAD, &unshown) != 0 || unshown != 0) {
          return false;
        }
        // Still in the same sleep: nothing woke it while the rest was looked at.
        return process_state(program) == 'S' &&
               proc_number(program, "status", "voluntary_ctxt_switches:") == switches;
      },
      timeout_ms);
}

// Keeps pumping for the whole time, even after output has come.
void PtySession::settle(int ms) {
  int64_t deadline = now_ms() + ms;
  while (now_ms() < deadline) pump(static_cast<int>(deadline - now_ms()));
}

int PtySession::wait_exit(int timeout_ms) {
  int64_t deadline = now_ms() + timeout_ms;
  while (now_ms() < deadline) {
    // The output must be drained while waiting, or a program blocked on a full terminal would
    // never exit.
    pump(10);
    int status;
    rusage usage;
    if (wait4(pid_, &status, WNOHANG, &usage) == pid_) {
      // User and system time together: 1 second and 250000 microseconds make 1.25.
      cpu_seconds_ = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
      // Fetches what the program wrote just before it ended.
      pump(0);
      status_ = status;
      return status;
    }
  }
  return -1;
}

bool PtySession::wait_stopped(pid_t pid, int timeout_ms) {
  return wait_until([pid] { return process_state(pid) == 'T'; }, timeout_ms);
}

bool PtySession::settings_restored() const {
  termios after;
  if (tcgetattr(slave_, &after) != 0) return false;
  // Compares the flags and control characters only; line speeds are not looked at.
  return after.c_iflag == before_.c_iflag && after.c_oflag == before_.c_oflag &&
         after.c_cflag == before_.c_cflag && after.c_lflag == before_.c_lflag &&
         std::memcmp(after.c_cc, before_.c_cc, sizeof after.c_cc) == 0;
}

void PtySession::restore_settings() const {
  // Takes effect at once, without waiting for output to drain or dropping unread input.
  tcsetattr(slave_, TCSANOW, &before_);
}

void PtySession::close_terminal() {
  // Closing the master hangs the terminal up. The -1 values make pump return at once and keep the
  // destructor from closing the descriptors again.
  close(master_);
  master_ = -1;
  close(slave_);
  slave_ = -1;
}

}  // namespace testing_support
