// Where standard input's bytes come from and standard output's go when they are not the
// terminal: the real ones read and write a descriptor, tests give bytes held in memory.
#pragma once

#include <string>
#include <string_view>

#include "process/waiter.h"

namespace streams {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Replaces `chunk` with the next bytes; false at the end (or a failed read, which ends it too).
  virtual bool read(std::string& chunk) = 0;
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes all of it; false when that fails, with error() saying why.
  virtual bool write(std::string_view bytes) = 0;
  virtual int error() const = 0;
};

// A descriptor read through the waiter, so a silent pipe still hears the signals.
class DescriptorSource final : public ByteSource {
 public:
  DescriptorSource(int fd, process::Waiter& waiter) : fd_(fd), waiter_(waiter) {}
  bool read(std::string& chunk) override;

 private:
  int fd_;
  process::Waiter& waiter_;
};

// A descriptor written through the waiter: a reader that stopped reading cannot deafen the
// program.
class DescriptorSink final : public ByteSink {
 public:
  DescriptorSink(int fd, process::Waiter& waiter) : fd_(fd), waiter_(waiter) {}
  bool write(std::string_view bytes) override;
  int error() const override { return error_; }

 private:
  int fd_;
  process::Waiter& waiter_;
  int error_ = 0;
};

}  // namespace streams
