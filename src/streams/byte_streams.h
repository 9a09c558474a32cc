// Where standard input's bytes come from and standard output's go when they are not the
// terminal: the real ones read and write a descriptor, tests give bytes held in memory.
#pragma once

#include <string>
#include <string_view>

#include "process/outcome.h"
#include "process/waiter.h"

namespace streams {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Replaces `chunk` with the next bytes, none at the end; a read that fails says so at "read",
  // with `chunk` empty.
  virtual process::Outcome read(std::string& chunk) = 0;
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes all of it, or fails at "write" (EIO for a write that took nothing).
  virtual process::Outcome write(std::string_view bytes) = 0;
};

// A descriptor read through the waiter, so a silent pipe still hears the signals.
class DescriptorSource final : public ByteSource {
 public:
  DescriptorSource(int fd, process::Waiter& waiter) : fd_(fd), waiter_(waiter) {}
  process::Outcome read(std::string& chunk) override;

 private:
  int fd_;
  process::Waiter& waiter_;
};

// A descriptor written through the waiter: a reader that stopped reading cannot deafen the
// program.
class DescriptorSink final : public ByteSink {
 public:
  DescriptorSink(int fd, process::Waiter& waiter) : fd_(fd), waiter_(waiter) {}
  process::Outcome write(std::string_view bytes) override;

 private:
  int fd_;
  process::Waiter& waiter_;
};

}  // namespace streams
