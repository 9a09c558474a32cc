#include "streams/byte_streams.h"

#include <unistd.h>

#include <cerrno>

namespace streams {
namespace {

constexpr size_t kInputChunk = 1 << 16;

}  // namespace

bool DescriptorSource::read(std::string& chunk) {
  chunk.resize(kInputChunk);
  for (;;) {
    waiter_.wait_readable(fd_, -1);
    ssize_t n = ::read(fd_, chunk.data(), chunk.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    chunk.resize(static_cast<size_t>(n));
    return true;
  }
}

bool DescriptorSink::write(std::string_view bytes) {
  while (!bytes.empty()) {
    waiter_.wait_writable(fd_, -1);
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      error_ = n == 0 ? EIO : errno;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace streams
