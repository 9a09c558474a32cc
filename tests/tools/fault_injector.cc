// A fault injector loaded with LD_PRELOAD into the program under test. It watches the file
// calls on paths under the folders in MARROW_FAULT_DIRS (colon-separated, absolute) and on
// descriptors opened from them, counts them per function, logs each to MARROW_FAULT_LOG (one
// line: the function, its count, the path) when set, and fails the MARROW_FAULT_NTH call of
// the function MARROW_FAULT_CALL with the errno MARROW_FAULT_ERRNO; MARROW_FAULT_ALSO ("CALL N
// ERRNO") fails a second call, for a failure met while undoing another. With MARROW_FAULT_TRACE it
// also writes there each watched change that succeeded, for replaying crashes: one line each,
// tab-separated, "create PATH INODE", "write INODE OFFSET HEX", "truncate INODE SIZE",
// "fsync file INODE", "fsync folder PATH", "syncfs", "rename FROM TO", "link FROM TO",
// "unlink PATH", "mkdir PATH". Calls relative to a folder's descriptor are watched by the
// folder's path, and /proc/self/fd/N stands for what descriptor N was opened on (and
// /proc/self/fd/N/NAME for a name under it).
//
// It also makes an attacker's move between two of the program's calls: just before the
// MARROW_ACT_NTH call of MARROW_ACT_CALL (counted as faults are), a child process, as the user
// MARROW_ACT_AS ("uid:gid") when set, does MARROW_ACT: "exchange PATH PATH" (renameat2 with
// RENAME_EXCHANGE), "rename FROM TO" (replacing TO), "link FROM TO" (a hard link), "chmod MODE
// PATH" (octal), "fill FOLDER PART" (appends a line to every file in FOLDER whose name holds PART
// that the mover may write, as an owner writing the program's temporary would), "signal NUMBER"
// (sent to the program) or "forge NUMBER" (sent with rt_sigqueueinfo as SI_QUEUE, claiming the
// program's own pid), and the program goes on once it is done. Two moves are the program's own,
// made in it: "raise NUMBER" and "fault" (a write through a null pointer). And "ask REQUEST
// ANSWER" has the test make the move, for what the program's user could not do (another user's
// chmod when the program is not root's): it writes a line to the FIFO REQUEST and waits until the
// FIFO ANSWER ends. What the move did is written to MARROW_ACT_LOG when set: "done", or the failed
// call and its errno, or how the mover failed to start or end; a "fill" writes there first a line
// "wrote NAME" for each file it wrote into.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Descriptors from this number up are passed on but neither remembered nor watched.
constexpr int kMaxFd = 4096;

// The settings, read once from the environment, and what has been seen so far: the calls counted
// by function and what each descriptor stands for. The wrappers below reach it through injector().
struct Injector {
  std::vector<std::string> folders;
  std::string call;
  long nth = 0;
  int error = 0;
  std::string also_call;
  long also_nth = 0;
  int also_error = 0;
  int log = -1;
  int trace = -1;
  std::string act_call;
  long act_nth = 0;
  std::string act;
  std::string act_as;
  std::string act_log;
  // Keyed by the name a wrapper passes to fails(), so entry points that pass the same name share
  // one count.
  std::map<std::string, long> counts;
  std::string paths[kMaxFd];  // what each descriptor was opened on, watched or not
  // Decided when the descriptor is opened and kept until close(), so a file renamed out of a
  // watched folder stays watched through its open descriptors.
  bool watched_fd[kMaxFd] = {};

  Injector();
  bool watched(const std::string& path) const;
  bool watched(int fd) const { return fd >= 0 && fd < kMaxFd && watched_fd[fd]; }
  // Counts the call; true when it is the one to fail (errno is then set).
  bool fails(const char* function, const std::string& path);
};

// Finds the next definition of the function after this library's own, normally the C library's.
// Calling it by its plain name from here would enter the wrapper again.
template <typename Function>
Function real(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

Injector::Injector() {
  const char* dirs = getenv("MARROW_FAULT_DIRS");
  // Splits at each colon: "/a:/b" gives "/a", then "/b". Entries are kept as written, while
  // watched() compares them with normalised paths, so "/a/" would not match "/a/x". With the
  // variable unset there are no folders and nothing is watched.
  for (std::string all = dirs ? dirs : ""; !all.empty();) {
    size_t colon = all.find(':');
    folders.push_back(all.substr(0, colon));
    all = colon == std::string::npos ? "" : all.substr(colon + 1);
  }
  if (const char* name = getenv("MARROW_FAULT_CALL")) call = name;
  // Counts start at 1, so an NTH left at 0 matches no call.
  if (const char* n = getenv("MARROW_FAULT_NTH")) nth = atol(n);
  if (const char* e = getenv("MARROW_FAULT_ERRNO")) error = atoi(e);
  if (const char* also = getenv("MARROW_FAULT_ALSO")) {
    // For example "unlink 1 5" fails the first watched unlink with errno 5.
    std::istringstream words(also);
    words >> also_call >> also_nth >> also_error;
  }
  if (const char* name = getenv("MARROW_ACT_CALL")) act_call = name;
  if (const char* n = getenv("MARROW_ACT_NTH")) act_nth = atol(n);
  if (const char* what = getenv("MARROW_ACT")) act = what;
  if (const char* who = getenv("MARROW_ACT_AS")) act_as = who;
  if (const char* path = getenv("MARROW_ACT_LOG")) act_log = path;
  if (const char* path = getenv("MARROW_FAULT_LOG")) {
    using Open = int (*)(const char*, int, ...);
    // Opened with the real function because the wrapper would call injector(), which is still
    // being constructed here. O_APPEND puts each line at the end even when a forked child shares
    // the file, and O_CLOEXEC keeps the descriptor out of programs started with exec.
    log = real<Open>("open")(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  }
  if (const char* path = getenv("MARROW_FAULT_TRACE")) {
    using Open = int (*)(const char*, int, ...);
    trace = real<Open>("open")(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  }
}

// The path with no "." or ".." parts and no doubled slashes.
std::string normal(const std::string& path) {
  // Works on the text alone and resolves no symbolic links: "/a/./b//../c" becomes "/a/c".
  std::vector<std::string> parts;
  std::istringstream in(path);
  for (std::string part; std::getline(in, part, '/');) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." at the root has nothing to remove and is dropped, as the kernel does: "/../a" is
      // "/a".
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  return out.empty() ? "/" : out;
}

const std::string& fd_path(int fd);

std::string absolute(const char* path) {
  // An empty result means that the path is unknown, and watched() refuses it.
  if (!path) return "";
  std::string text = path;
  const std::string own = "/proc/self/fd/";
  if (text.compare(0, own.size(), own) == 0) {
    // What follows the descriptor's number is a name under what it was opened on.
    size_t end = text.find('/', own.size());
    // atoi stops at the slash after the number. With descriptor 7 opened on "/t/d",
    // "/proc/self/fd/7/x" becomes "/t/d/x", and "/proc/self/fd/7" alone becomes "/t/d".
    const std::string& base = fd_path(atoi(path + own.size()));
    // A descriptor without a remembered path gives an empty one, so the call goes unwatched.
    if (end == std::string::npos || base.empty()) return base;
    return normal(base + text.substr(end));
  }
  if (path[0] == '/') return normal(text);
  char here[PATH_MAX];
  if (!getcwd(here, sizeof here)) return path;
  return normal(std::string(here) + "/" + path);
}

// A name relative to a folder's descriptor, as a path.
std::string absolute_at(int folder, const char* path) {
  // The system ignores the folder's descriptor when the path is absolute, so it is ignored here
  // too.
  if (folder == AT_FDCWD || (path && path[0] == '/')) return absolute(path);
  const std::string& base = fd_path(folder);
  if (base.empty()) return "";
  // An empty path stands for the descriptor itself, as with AT_EMPTY_PATH.
  if (!path || !*path) return base;
  return normal(base + "/" + path);
}

bool Injector::watched(const std::string& full) const {
  if (full.empty()) return false;
  for (const std::string& folder : folders) {
    // The prefix must end at a whole name: "/t/a" covers "/t/a" and "/t/a/x" but not "/t/ab".
    if (full.compare(0, folder.size(), folder) == 0 &&
        (full.size() == folder.size() || full[folder.size()] == '/')) {
      return true;
    }
  }
  return false;
}

// The exit code of a mover that could not become MARROW_ACT_AS: above every errno.
constexpr int kCannotBecomeUser = 255;

// The mover's "fill": 0 when it wrote into at least one file, else the last errno; the name of
// each file written goes to `log` when that is open. Raw calls, so that the counts of the
// program's own are not touched.
int fill(const std::string& folder, const std::string& part, int log) {
  DIR* entries = opendir(folder.c_str());
  if (!entries) return errno;
  int result = ENOENT;
  static const char kLine[] = "the mover's own code\n";
  while (dirent* entry = readdir(entries)) {
    std::string name = entry->d_name;
    if (name.find(part) == std::string::npos) continue;
    std::string path = folder + "/" + name;
    int fd = static_cast<int>(syscall(SYS_openat, AT_FDCWD, path.c_str(),
                                      O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd < 0) {
      result = errno;
      continue;
    }
    if (syscall(SYS_write, fd, kLine, sizeof kLine - 1) > 0) {
      result = 0;
      std::string wrote = "wrote " + name + "\n";
      // A name the log misses fails the test that reads it.
      if (log >= 0) syscall(SYS_write, log, wrote.data(), wrote.size());
    } else {
      result = errno;
    }
    syscall(SYS_close, fd);
  }
  closedir(entries);
  return result;
}

// What the mover's end says, as a line of MARROW_ACT_LOG.
std::string act_outcome(const std::string& what, const std::string& as, int status) {
  // Turns the wait status into text. The mover exits with 0 or the errno of its failed call, so a
  // chmod refused with EPERM (1) reads "chmod failed: 1".
  if (WIFSIGNALED(status)) {
    return what + " killed by signal " + std::to_string(WTERMSIG(status)) + "\n";
  }
  if (!WIFEXITED(status)) return what + " ended oddly: " + std::to_string(status) + "\n";
  int code = WEXITSTATUS(status);
  if (code == 0) return "done\n";
  if (code == kCannotBecomeUser) return what + " failed: cannot become " + as + "\n";
  return what + " failed: " + std::to_string(code) + "\n";
}

void act_said(const Injector& injector, const std::string& line) {
  if (injector.act_log.empty()) return;
  using Open = int (*)(const char*, int, ...);
  using Write = ssize_t (*)(int, const void*, size_t);
  using Close = int (*)(int);
  // The real functions keep this file's own opening, writing and closing out of the counts and the
  // descriptor table. It is opened anew for each line, so no descriptor stays open in the program
  // in between.
  int fd =
      real<Open>("open")(injector.act_log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  real<Write>("write")(fd, line.data(), line.size());
  real<Close>("close")(fd);
}

// The test makes the move, asked through one FIFO, and says it is done by closing the other.
void ask(const Injector& injector, const std::string& request, const std::string& answer) {
  using Open = int (*)(const char*, int, ...);
  using Write = ssize_t (*)(int, const void*, size_t);
  using Read = ssize_t (*)(int, void*, size_t);
  using Close = int (*)(int);
  int fd;
  while ((fd = real<Open>("open")(request.c_str(), O_WRONLY | O_CLOEXEC)) < 0 && errno == EINTR) {
  }
  if (fd < 0 || real<Write>("write")(fd, "ask\n", 4) != 4) {
    act_said(injector, "ask failed: " + std::to_string(errno) + "\n");
    if (fd >= 0) real<Close>("close")(fd);
    return;
  }
  real<Close>("close")(fd);
  while ((fd = real<Open>("open")(answer.c_str(), O_RDONLY | O_CLOEXEC)) < 0 && errno == EINTR) {
  }
  if (fd < 0) {
    act_said(injector, "answer failed: " + std::to_string(errno) + "\n");
    return;
  }
  char rest[16];
  for (ssize_t n; (n = real<Read>("read")(fd, rest, sizeof rest)) != 0;) {
    if (n < 0 && errno != EINTR) break;
  }
  real<Close>("close")(fd);
  act_said(injector, "done\n");
}

// The attacker's move, made by another process, perhaps as another user.
void act_now(const Injector& injector) {
  std::istringstream words(injector.act);
  std::string what, first, second;
  words >> what >> first >> second;
  if (what == "raise") raise(atoi(first.c_str()));
  if (what == "fault") {
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
  }
  if (what == "raise" || what == "fault") return;
  if (what == "ask") {
    ask(injector, first, second);
    return;
  }
  pid_t program = getpid();
  using Open = int (*)(const char*, int, ...);
  using Close = int (*)(int);
  // Opened here, as the program's user, for a mover who may not open it.
  int fill_log = what == "fill" && !injector.act_log.empty()
                     ? real<Open>("open")(injector.act_log.c_str(),
                                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)
                     : -1;
  pid_t child = fork();
  if (child < 0) {
    int error = errno;
    if (fill_log >= 0) real<Close>("close")(fill_log);
    act_said(injector, "fork failed: " + std::to_string(error) + "\n");
    return;
  }
  if (child == 0) {
    unsigned uid = 0, gid = 0;
    if (!injector.act_as.empty() && sscanf(injector.act_as.c_str(), "%u:%u", &uid, &gid) == 2 &&
        (syscall(SYS_setgroups, 0, nullptr) != 0 || syscall(SYS_setresgid, gid, gid, gid) != 0 ||
         syscall(SYS_setresuid, uid, uid, uid) != 0)) {
      _exit(kCannotBecomeUser);
    }
    int result = -1;
    if (what == "exchange") {
      result = static_cast<int>(syscall(SYS_renameat2, AT_FDCWD, first.c_str(), AT_FDCWD,
                                        second.c_str(), RENAME_EXCHANGE));
    } else if (what == "rename") {
      result = static_cast<int>(
          syscall(SYS_renameat2, AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), 0));
    } else if (what == "link") {
      result = static_cast<int>(
          syscall(SYS_linkat, AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), 0));
    } else if (what == "chmod") {
      result = static_cast<int>(
          syscall(SYS_fchmodat, AT_FDCWD, second.c_str(), strtoul(first.c_str(), nullptr, 8)));
    } else if (what == "fill") {
      errno = fill(first, second, fill_log);
      result = errno == 0 ? 0 : -1;
    } else if (what == "signal") {
      result = static_cast<int>(syscall(SYS_kill, program, atoi(first.c_str())));
    } else if (what == "forge") {
      siginfo_t forged;
      memset(&forged, 0, sizeof forged);
      forged.si_signo = atoi(first.c_str());
      forged.si_code = SI_QUEUE;
      forged.si_pid = program;
      forged.si_uid = getuid();
      result = static_cast<int>(syscall(SYS_rt_sigqueueinfo, program, forged.si_signo, &forged));
    }
    _exit(result == 0 ? 0 : errno);
  }
  if (fill_log >= 0) real<Close>("close")(fill_log);
  int status = 0;
  pid_t ended;
  while ((ended = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
  }
  if (ended < 0) {
    int error = errno;
    act_said(injector, "waitpid failed: " + std::to_string(error) + "\n");
    return;
  }
  act_said(injector, act_outcome(what, injector.act_as, status));
}

bool Injector::fails(const char* function, const std::string& path) {
  // Each call that gets here is counted, failed or not, and the order below matters: the move,
  // then the log line, then the choice to fail. A move and a fault may therefore fall on the same
  // call.
  long count = ++counts[function];
  if (act_call == function && count == act_nth) {
    // The move changes errno through fork and its own logging. The program must find it as it was
    // if the real call then succeeds.
    int saved = errno;
    act_now(*this);
    errno = saved;
  }
  if (log >= 0) {
    // Written before the choice to fail, so the failed call is in the log too. The third write to
    // /t/a reads "write", 3 and "/t/a", separated by tabs.
    std::string line = std::string(function) + "\t" + std::to_string(count) + "\t" + path + "\n";
    using Write = ssize_t (*)(int, const void*, size_t);
    real<Write>("write")(log, line.data(), line.size());
  }
  // Counted on its own function: with "rename" failing at 1 and "unlink 1 5" here, both the rename
  // and the unlink that cleans up after it fail. When both settings name the same call, this errno
  // is used.
  if (also_call == function && count == also_nth) {
    errno = also_error;
    return true;
  }
  if (call != function || count != nth) return false;
  errno = error;
  return true;
}

Injector& injector() {
  // Built at the first use, as the program's own initialisers may open files before this library's
  // would have run. It is never deleted, so calls made while the program is exiting still find it.
  static Injector* instance = new Injector();
  return *instance;
}

const std::string& fd_path(int fd) {
  // One shared empty string lets an out-of-range descriptor look the same as one whose path is not
  // known.
  static const std::string none;
  return fd >= 0 && fd < kMaxFd ? injector().paths[fd] : none;
}

int opened(int fd, const std::string& path) {
  // The path is kept for unwatched descriptors too, because a later call relative to one may name
  // something in a watched folder. A failed open (-1) falls through and is returned unchanged.
  if (fd >= 0 && fd < kMaxFd) {
    injector().paths[fd] = path;
    injector().watched_fd[fd] = injector().watched(path);
  }
  return fd;
}

bool fault_on_fd(const char* name, int fd) {
  // The check comes first, so calls outside the watched folders are not counted and do not shift
  // MARROW_FAULT_NTH.
  return injector().watched(fd) && injector().fails(name, fd_path(fd));
}

bool fault_on_path(const char* name, const std::string& full) {
  return injector().watched(full) && injector().fails(name, full);
}

bool fault_on_path(const char* name, const char* path) {
  // For wrappers that take a plain path, which is resolved against the current folder.
  return fault_on_path(name, absolute(path));
}

bool tracing() {
  return injector().trace >= 0;
}

void trace(const std::string& line) {
  if (injector().trace < 0) return;
  std::string full = line + "\n";
  using Write = ssize_t (*)(int, const void*, size_t);
  // The real write is needed because the write wrapper itself calls trace(). The line goes out in
  // one call with its newline, so the lines of several threads do not mix inside one another.
  static Write call = real<Write>("write");
  call(injector().trace, full.data(), full.size());
}

// The injector's own questions about files go through this and real_fstatat, so they are not
// counted as the program's calls.
int real_fstat(int fd, struct stat* info) {
  static auto call = real<int (*)(int, struct stat*)>("fstat");
  return call(fd, info);
}

int real_fstatat(int folder, const char* path, struct stat* info, int flags) {
  static auto call = real<int (*)(int, const char*, struct stat*, int)>("fstatat");
  return call(folder, path, info, flags);
}

// Contents are traced by inode, which stays the same when the file is renamed, so a later write
// can still be matched to its "create" line.
std::string inode_of(int fd) {
  struct stat info;
  return real_fstat(fd, &info) == 0 ? std::to_string(info.st_ino) : "?";
}

std::string hex(const void* data, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    unsigned char byte = static_cast<const unsigned char*>(data)[i];
    // High half first: the bytes 10 and 255 become "0aff".
    out += digits[byte >> 4];
    out += digits[byte & 15];
  }
  return out;
}

// Calls that change names, traced once they succeeded.
int traced(int result, const std::string& line) {
  // Only for calls that return 0 on success; write, which returns a length, does its own tracing.
  if (result == 0) trace(line);
  return result;
}

mode_t mode_argument(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

// The common path of all the open wrappers. `name` is the function counted, "open" or "openat",
// whichever entry point the program used.
int open_watched(const char* name, int folder, const char* path, int flags, mode_t mode) {
  using OpenAt = int (*)(int, const char*, int, ...);
  static OpenAt call = real<OpenAt>("openat");
  std::string full = absolute_at(folder, path);
  bool watched = injector().watched(full);
  // Failing before the real call means that no file is created or emptied by a failed open.
  if (watched && injector().fails(name, full)) return -1;
  struct stat before;
  // Asked before the call, since afterwards the file exists either way. The second look, without
  // following links, makes a symbolic link to nothing count as existing. Without tracing the
  // answer is not needed and both looks are skipped.
  bool existed = !tracing() || !watched || real_fstatat(folder, path, &before, 0) == 0 ||
                 real_fstatat(folder, path, &before, AT_SYMLINK_NOFOLLOW) == 0;
  int fd = opened(call(folder, path, flags, mode), full);
  if (watched && fd >= 0 && !existed) trace("create\t" + full + "\t" + inode_of(fd));
  // Emptying an existing file changes its contents, so it is traced like ftruncate to 0. A new
  // file has only its "create" line.
  if (watched && fd >= 0 && existed && (flags & O_TRUNC))
    trace("truncate\t" + inode_of(fd) + "\t0");
  return fd;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = mode_argument(flags, args);
  va_end(args);
  return open_watched("open", AT_FDCWD, path, flags, mode);
}

// Programs built for large files call this in place of open. Passing the same name gives both one
// count.
int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = mode_argument(flags, args);
  va_end(args);
  return open_watched("open", AT_FDCWD, path, flags, mode);
}

// With fortified headers, glibc sends an open without a mode argument here, so the mode passed on
// is 0.
int __open_2(const char* path, int flags) {
  return open_watched("open", AT_FDCWD, path, flags, 0);
}

int __open64_2(const char* path, int flags) {
  return open_watched("open", AT_FDCWD, path, flags, 0);
}

int openat(int folder, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = mode_argument(flags, args);
  va_end(args);
  return open_watched("openat", folder, path, flags, mode);
}

int openat64(int folder, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = mode_argument(flags, args);
  va_end(args);
  return open_watched("openat", folder, path, flags, mode);
}

int __openat_2(int folder, const char* path, int flags) {
  return open_watched("openat", folder, path, flags, 0);
}

int __openat64_2(int folder, const char* path, int flags) {
  return open_watched("openat", folder, path, flags, 0);
}

int close(int fd) {
  using Close = int (*)(int);
  static Close call = real<Close>("close");
  // Forgotten before the real close: once the number is free, another thread may open a file on
  // it, and clearing later would wipe that file's entry. close itself is neither counted nor
  // failed.
  if (fd >= 0 && fd < kMaxFd) {
    injector().paths[fd].clear();
    injector().watched_fd[fd] = false;
  }
  return call(fd);
}

int fstat(int fd, struct stat* info) {
  return fault_on_fd("fstat", fd) ? -1 : real_fstat(fd, info);
}

int fstat64(int fd, struct stat64* info) {
  // The cast needs both structures to have the same layout, as they do on 64-bit Linux. Going
  // through fstat counts the call once, under that name.
  return fstat(fd, reinterpret_cast<struct stat*>(info));
}

int fstatat(int folder, const char* path, struct stat* info, int flags) {
  // The fault comes before the real call, so `info` is left untouched, as a caller must expect
  // after a failure.
  if (fault_on_path("fstatat", absolute_at(folder, path))) return -1;
  return real_fstatat(folder, path, info, flags);
}

int fstatat64(int folder, const char* path, struct stat64* info, int flags) {
  return fstatat(folder, path, reinterpret_cast<struct stat*>(info), flags);
}

int fstatfs(int fd, struct statfs* info) {
  static auto call = real<int (*)(int, struct statfs*)>("fstatfs");
  return fault_on_fd("fstatfs", fd) ? -1 : call(fd, info);
}

int fstatfs64(int fd, struct statfs64* info) {
  // Relies on the two structures matching, as in fstat64.
  return fstatfs(fd, reinterpret_cast<struct statfs*>(info));
}

int faccessat(int folder, const char* path, int mode, int flags) {
  static auto call = real<int (*)(int, const char*, int, int)>("faccessat");
  if (fault_on_path("faccessat", absolute_at(folder, path))) return -1;
  return call(folder, path, mode, flags);
}

ssize_t readlinkat(int folder, const char* path, char* buffer, size_t size) {
  static auto call = real<ssize_t (*)(int, const char*, char*, size_t)>("readlinkat");
  if (fault_on_path("readlinkat", absolute_at(folder, path))) return -1;
  return call(folder, path, buffer, size);
}

int fallocate(int fd, int mode, off_t at, off_t size) {
  static auto call = real<int (*)(int, int, off_t, off_t)>("fallocate");
  return fault_on_fd("fallocate", fd) ? -1 : call(fd, mode, at, size);
}

int fallocate64(int fd, int mode, off_t at, off_t size) {
  // Passes 64-bit sizes on, which needs off_t to be 64 bits wide here.
  return fallocate(fd, mode, at, size);
}

ssize_t read(int fd, void* buffer, size_t size) {
  static auto call = real<ssize_t (*)(int, void*, size_t)>("read");
  return fault_on_fd("read", fd) ? -1 : call(fd, buffer, size);
}

ssize_t write(int fd, const void* data, size_t size) {
  static auto call = real<ssize_t (*)(int, const void*, size_t)>("write");
  if (fault_on_fd("write", fd)) return -1;
  // Taken before the write, which moves the offset on.
  off_t at = lseek(fd, 0, SEEK_CUR);
  ssize_t n = call(fd, data, size);
  // Traces the bytes that were written, not those asked for: if 4 of 10 go out, the line holds 8
  // hex digits. "abc" written at 0 ends in "0", a tab and "616263".
  if (n > 0 && tracing() && injector().watched(fd)) {
    trace("write\t" + inode_of(fd) + "\t" + std::to_string(at) + "\t" +
          hex(data, static_cast<size_t>(n)));
  }
  return n;
}

ssize_t pread(int fd, void* buffer, size_t size, off_t at) {
  static auto call = real<ssize_t (*)(int, void*, size_t, off_t)>("pread");
  return fault_on_fd("pread", fd) ? -1 : call(fd, buffer, size, at);
}

ssize_t pread64(int fd, void* buffer, size_t size, off_t at) {
  return pread(fd, buffer, size, at);
}

int fsync(int fd) {
  static auto call = real<int (*)(int)>("fsync");
  if (fault_on_fd("fsync", fd)) return -1;
  struct stat info;
  // A folder's fsync concerns names and a file's concerns contents, so the line gives a path for
  // the first and an inode for the second, matching how those changes are traced.
  bool folder = real_fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
  return traced(call(fd),
                folder ? "fsync\tfolder\t" + fd_path(fd) : "fsync\tfile\t" + inode_of(fd));
}

int syncfs(int fd) {
  static auto call = real<int (*)(int)>("syncfs");
  // The line has no path or inode because the call covers the whole file system that holds the
  // descriptor.
  return fault_on_fd("syncfs", fd) ? -1 : traced(call(fd), "syncfs");
}

int ftruncate(int fd, off_t size) {
  static auto call = real<int (*)(int, off_t)>("ftruncate");
  if (fault_on_fd("ftruncate", fd)) return -1;
  // The new size is traced whether the file shrinks or grows.
  return traced(call(fd, size), "truncate\t" + inode_of(fd) + "\t" + std::to_string(size));
}

int ftruncate64(int fd, off_t size) {
  return ftruncate(fd, size);
}

int fchmod(int fd, mode_t mode) {
  static auto call = real<int (*)(int, mode_t)>("fchmod");
  return fault_on_fd("fchmod", fd) ? -1 : call(fd, mode);
}

int fchown(int fd, uid_t uid, gid_t gid) {
  static auto call = real<int (*)(int, uid_t, gid_t)>("fchown");
  return fault_on_fd("fchown", fd) ? -1 : call(fd, uid, gid);
}

int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) {
  static auto call = real<int (*)(int, const char*, const void*, size_t, int)>("fsetxattr");
  return fault_on_fd("fsetxattr", fd) ? -1 : call(fd, name, value, size, flags);
}

int fremovexattr(int fd, const char* name) {
  static auto call = real<int (*)(int, const char*)>("fremovexattr");
  return fault_on_fd("fremovexattr", fd) ? -1 : call(fd, name);
}

ssize_t flistxattr(int fd, char* list, size_t size) {
  static auto call = real<ssize_t (*)(int, char*, size_t)>("flistxattr");
  return fault_on_fd("flistxattr", fd) ? -1 : call(fd, list, size);
}

ssize_t llistxattr(const char* path, char* list, size_t size) {
  static auto call = real<ssize_t (*)(const char*, char*, size_t)>("llistxattr");
  // Watched by the path as written, even when its last part is a symbolic link. This and listxattr
  // have separate counts, so a fault can pick the one that does not follow links.
  return fault_on_path("llistxattr", path) ? -1 : call(path, list, size);
}

ssize_t listxattr(const char* path, char* list, size_t size) {
  static auto call = real<ssize_t (*)(const char*, char*, size_t)>("listxattr");
  return fault_on_path("listxattr", path) ? -1 : call(path, list, size);
}

ssize_t getxattr(const char* path, const char* name, void* value, size_t size) {
  static auto call = real<ssize_t (*)(const char*, const char*, void*, size_t)>("getxattr");
  return fault_on_path("getxattr", path) ? -1 : call(path, name, value, size);
}

ssize_t fgetxattr(int fd, const char* name, void* value, size_t size) {
  static auto call = real<ssize_t (*)(int, const char*, void*, size_t)>("fgetxattr");
  return fault_on_fd("fgetxattr", fd) ? -1 : call(fd, name, value, size);
}

ssize_t lgetxattr(const char* path, const char* name, void* value, size_t size) {
  static auto call = real<ssize_t (*)(const char*, const char*, void*, size_t)>("lgetxattr");
  return fault_on_path("lgetxattr", path) ? -1 : call(path, name, value, size);
}

int unlink(const char* path) {
  static auto call = real<int (*)(const char*)>("unlink");
  if (fault_on_path("unlink", path)) return -1;
  return traced(call(path), "unlink\t" + absolute(path));
}

int unlinkat(int folder, const char* path, int flags) {
  static auto call = real<int (*)(int, const char*, int)>("unlinkat");
  std::string full = absolute_at(folder, path);
  if (fault_on_path("unlinkat", full)) return -1;
  // Removing a folder with AT_REMOVEDIR gives an "unlink" line as well.
  return traced(call(folder, path, flags), "unlink\t" + full);
}

int mkdirat(int folder, const char* path, mode_t mode) {
  static auto call = real<int (*)(int, const char*, mode_t)>("mkdirat");
  std::string full = absolute_at(folder, path);
  if (fault_on_path("mkdirat", full)) return -1;
  return traced(call(folder, path, mode), "mkdir\t" + full);
}

int renameat(int from_folder, const char* from, int to_folder, const char* to) {
  static auto call = real<int (*)(int, const char*, int, const char*)>("renameat");
  // The source alone decides whether the call is watched and is the path logged; the target
  // appears only in the trace line.
  std::string source = absolute_at(from_folder, from);
  if (fault_on_path("renameat", source)) return -1;
  return traced(call(from_folder, from, to_folder, to),
                "rename\t" + source + "\t" + absolute_at(to_folder, to));
}

int linkat(int from_folder, const char* from, int to_folder, const char* to, int flags) {
  static auto call = real<int (*)(int, const char*, int, const char*, int)>("linkat");
  // A file without a name, opened with O_TMPFILE and linked through /proc/self/fd/N, appears under
  // what N was opened on, which is its folder.
  std::string source = absolute_at(from_folder, from);
  if (fault_on_path("linkat", source)) return -1;
  return traced(call(from_folder, from, to_folder, to, flags),
                "link\t" + source + "\t" + absolute_at(to_folder, to));
}

int mkdir(const char* path, mode_t mode) {
  static auto call = real<int (*)(const char*, mode_t)>("mkdir");
  if (fault_on_path("mkdir", path)) return -1;
  return traced(call(path, mode), "mkdir\t" + absolute(path));
}

int rename(const char* from, const char* to) {
  static auto call = real<int (*)(const char*, const char*)>("rename");
  // As in renameat, the source decides, but the count is separate: a fault set for "rename" does
  // not touch renameat or renameat2.
  if (fault_on_path("rename", from)) return -1;
  return traced(call(from, to), "rename\t" + absolute(from) + "\t" + absolute(to));
}

int renameat2(int from_folder, const char* from, int to_folder, const char* to,
              unsigned int flags) {
  static auto call = real<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
  std::string source = absolute_at(from_folder, from);
  if (fault_on_path("renameat2", source)) return -1;
  return traced(call(from_folder, from, to_folder, to, flags),
                "rename\t" + source + "\t" + absolute_at(to_folder, to));
}

int link(const char* from, const char* to) {
  static auto call = real<int (*)(const char*, const char*)>("link");
  if (fault_on_path("link", from)) return -1;
  return traced(call(from, to), "link\t" + absolute(from) + "\t" + absolute(to));
}

}  // extern "C"
