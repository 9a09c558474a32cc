// A fault injector loaded with LD_PRELOAD into the program under test. It watches the file
// calls on paths under the folders in MARROW_FAULT_DIRS (colon-separated, absolute) and on
// descriptors opened from them, counts them per function, logs each to MARROW_FAULT_LOG (one
// line: the function, its count, the path) when set, and fails the MARROW_FAULT_NTH call of
// the function MARROW_FAULT_CALL with the errno MARROW_FAULT_ERRNO. With MARROW_FAULT_TRACE it
// also writes there each watched change that succeeded, for replaying crashes: one line each,
// tab-separated, "create PATH INODE", "write INODE OFFSET HEX", "truncate INODE SIZE",
// "fsync file INODE", "fsync folder PATH", "syncfs", "rename FROM TO", "link FROM TO",
// "unlink PATH", "mkdir PATH".
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kMaxFd = 4096;

struct Injector {
  std::vector<std::string> folders;
  std::string call;
  long nth = 0;
  int error = 0;
  int log = -1;
  int trace = -1;
  std::map<std::string, long> counts;
  std::string paths[kMaxFd];

  Injector();
  bool watched(const char* path) const;
  bool watched(int fd) const { return fd >= 0 && fd < kMaxFd && !paths[fd].empty(); }
  // Counts the call; true when it is the one to fail (errno is then set).
  bool fails(const char* function, const std::string& path);
};

template <typename Function>
Function real(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

Injector::Injector() {
  const char* dirs = getenv("MARROW_FAULT_DIRS");
  for (std::string all = dirs ? dirs : ""; !all.empty();) {
    size_t colon = all.find(':');
    folders.push_back(all.substr(0, colon));
    all = colon == std::string::npos ? "" : all.substr(colon + 1);
  }
  if (const char* name = getenv("MARROW_FAULT_CALL")) call = name;
  if (const char* n = getenv("MARROW_FAULT_NTH")) nth = atol(n);
  if (const char* e = getenv("MARROW_FAULT_ERRNO")) error = atoi(e);
  if (const char* path = getenv("MARROW_FAULT_LOG")) {
    using Open = int (*)(const char*, int, ...);
    log = real<Open>("open")(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  }
  if (const char* path = getenv("MARROW_FAULT_TRACE")) {
    using Open = int (*)(const char*, int, ...);
    trace = real<Open>("open")(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  }
}

std::string absolute(const char* path) {
  if (!path) return "";
  if (path[0] == '/') return path;
  char here[PATH_MAX];
  if (!getcwd(here, sizeof here)) return path;
  return std::string(here) + "/" + path;
}

bool Injector::watched(const char* path) const {
  std::string full = absolute(path);
  for (const std::string& folder : folders) {
    if (full.compare(0, folder.size(), folder) == 0 &&
        (full.size() == folder.size() || full[folder.size()] == '/')) {
      return true;
    }
  }
  return false;
}

bool Injector::fails(const char* function, const std::string& path) {
  long count = ++counts[function];
  if (log >= 0) {
    std::string line = std::string(function) + "\t" + std::to_string(count) + "\t" + path + "\n";
    using Write = ssize_t (*)(int, const void*, size_t);
    real<Write>("write")(log, line.data(), line.size());
  }
  if (call != function || count != nth) return false;
  errno = error;
  return true;
}

Injector& injector() {
  static Injector* instance = new Injector();
  return *instance;
}

const std::string& path_of(int fd) {
  static const std::string none;
  return fd >= 0 && fd < kMaxFd ? injector().paths[fd] : none;
}

int opened(int fd, const char* path) {
  if (fd >= 0 && fd < kMaxFd) injector().paths[fd] = injector().watched(path) ? absolute(path) : "";
  return fd;
}

bool fault_on_fd(const char* name, int fd) {
  return injector().watched(fd) && injector().fails(name, path_of(fd));
}

bool fault_on_path(const char* name, const char* path) {
  return injector().watched(path) && injector().fails(name, absolute(path));
}

bool tracing() {
  return injector().trace >= 0;
}

void trace(const std::string& line) {
  if (injector().trace < 0) return;
  std::string full = line + "\n";
  using Write = ssize_t (*)(int, const void*, size_t);
  static Write call = real<Write>("write");
  call(injector().trace, full.data(), full.size());
}

std::string inode_of(int fd) {
  struct stat info;
  return fstat(fd, &info) == 0 ? std::to_string(info.st_ino) : "?";
}

std::string hex(const void* data, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    unsigned char byte = static_cast<const unsigned char*>(data)[i];
    out += digits[byte >> 4];
    out += digits[byte & 15];
  }
  return out;
}

// Calls that change names, traced once they succeeded.
int traced(int result, const std::string& line) {
  if (result == 0) trace(line);
  return result;
}

mode_t mode_argument(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

int open_watched(const char* name, const char* path, int flags, mode_t mode) {
  using Open = int (*)(const char*, int, ...);
  static Open call = real<Open>("open");
  bool watched = injector().watched(path);
  if (watched && injector().fails(name, absolute(path))) return -1;
  struct stat before;
  bool existed = !tracing() || !watched || stat(path, &before) == 0;
  int fd = opened(call(path, flags, mode), path);
  if (watched && fd >= 0 && !existed) trace("create\t" + absolute(path) + "\t" + inode_of(fd));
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
  return open_watched("open", path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = mode_argument(flags, args);
  va_end(args);
  return open_watched("open", path, flags, mode);
}

int __open_2(const char* path, int flags) {
  return open_watched("open", path, flags, 0);
}

int __open64_2(const char* path, int flags) {
  return open_watched("open", path, flags, 0);
}

int close(int fd) {
  using Close = int (*)(int);
  static Close call = real<Close>("close");
  if (fd >= 0 && fd < kMaxFd) injector().paths[fd].clear();
  return call(fd);
}

ssize_t read(int fd, void* buffer, size_t size) {
  static auto call = real<ssize_t (*)(int, void*, size_t)>("read");
  return fault_on_fd("read", fd) ? -1 : call(fd, buffer, size);
}

ssize_t write(int fd, const void* data, size_t size) {
  static auto call = real<ssize_t (*)(int, const void*, size_t)>("write");
  if (fault_on_fd("write", fd)) return -1;
  off_t at = lseek(fd, 0, SEEK_CUR);
  ssize_t n = call(fd, data, size);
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
  bool folder = fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
  return traced(call(fd),
                folder ? "fsync\tfolder\t" + path_of(fd) : "fsync\tfile\t" + inode_of(fd));
}

int syncfs(int fd) {
  static auto call = real<int (*)(int)>("syncfs");
  return fault_on_fd("syncfs", fd) ? -1 : traced(call(fd), "syncfs");
}

int ftruncate(int fd, off_t size) {
  static auto call = real<int (*)(int, off_t)>("ftruncate");
  if (fault_on_fd("ftruncate", fd)) return -1;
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
  return fault_on_path("llistxattr", path) ? -1 : call(path, list, size);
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

int mkdir(const char* path, mode_t mode) {
  static auto call = real<int (*)(const char*, mode_t)>("mkdir");
  if (fault_on_path("mkdir", path)) return -1;
  return traced(call(path, mode), "mkdir\t" + absolute(path));
}

int rename(const char* from, const char* to) {
  static auto call = real<int (*)(const char*, const char*)>("rename");
  if (fault_on_path("rename", from)) return -1;
  return traced(call(from, to), "rename\t" + absolute(from) + "\t" + absolute(to));
}

int renameat2(int from_folder, const char* from, int to_folder, const char* to,
              unsigned int flags) {
  static auto call = real<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
  if (fault_on_path("renameat2", from)) return -1;
  return traced(call(from_folder, from, to_folder, to, flags),
                "rename\t" + absolute(from) + "\t" + absolute(to));
}

int link(const char* from, const char* to) {
  static auto call = real<int (*)(const char*, const char*)>("link");
  if (fault_on_path("link", from)) return -1;
  return traced(call(from, to), "link\t" + absolute(from) + "\t" + absolute(to));
}

}  // extern "C"
