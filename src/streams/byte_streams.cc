#include "streams/byte_streams.h"

#include <unistd.h>

#include <cerrno>

namespace streams {
namespace {

constexpr size_t kInputChunk = 1 << 16;

}  // namespace

// With no time limit a wait returns only once the descriptor is ready, or has failed, which the
// read or write after it says.
process::Outcome DescriptorSource::read(std::string& chunk) {
  chunk.resize(kInputChunk);
  for (;;) {
    waiter_.wait_readable(fd_, -1);
    ssize_t n = ::read(fd_, chunk.data(), chunk.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    chunk.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return n < 0 ? process::Outcome::failed("read") : process::Outcome::worked();
  }
}

process::Outcome DescriptorSink::write(std::string_view bytes) {
  while (!bytes.empty()) {
    waiter_.wait_writable(fd_, -1);
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return process::Outcome::failed("write", n == 0 ? EIO : errno);
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return process::Outcome::worked();
}

}  // namespace streams
