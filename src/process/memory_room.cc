#include "process/memory_room.h"

#include <sys/mman.h>

namespace process {

Outcome check_memory_room(size_t bytes) {
  // A mapping of its own, so no allocator keeps it or serves it from memory already held.
  void* room = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (room == MAP_FAILED) return Outcome::failed("mmap");
  if (munmap(room, bytes) != 0) return Outcome::failed("munmap");
  return Outcome::worked();
}

}  // namespace process
