#include "process/memory_room.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

namespace process {
namespace {

long virtual_size_bytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmSize:", 0) == 0) return std::stol(line.substr(7)) << 10;
  }
  return -1;
}

// Under an address-space limit 4 MiB above what the process holds: room for 1 MiB, none for
// 64 MiB, which is the mapping's failure with ENOMEM.
TEST(MemoryRoom, IsThereUpToTheAddressSpaceLimit) {
  pid_t pid = fork();
  if (pid == 0) {
    long size = virtual_size_bytes();
    if (size < 0) _exit(1);
    rlimit limit = {static_cast<rlim_t>(size + (4 << 20)), static_cast<rlim_t>(size + (4 << 20))};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
    if (!check_memory_room(1 << 20).ok()) _exit(3);
    Outcome none = check_memory_room(size_t{64} << 20);
    if (none.ok() || none.error() != ENOMEM || none.step() != "mmap") _exit(4);
    _exit(check_memory_room(1 << 20).ok() ? 0 : 5);  // and the room tried is given back
  }
  int status = -1;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace process
