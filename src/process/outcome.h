// What a call below the dialogues says happened, in one shape everywhere in the files, streams,
// process and console layers: it worked, or it failed at a named step with that step's errno.
// Nothing there prints or waits for a key: the dialogue that called decides what the user reads.
// A value that comes with the outcome (bytes read, a folder's name) travels in a Result.
#pragma once

#include <cerrno>

namespace process {

class [[nodiscard]] Outcome {
 public:
  static Outcome worked() { return Outcome(); }
  // `step` names the call that failed ("open", "rename"...), a literal that lives for ever.
  static Outcome failed(const char* step, int error = errno) { return Outcome(step, error); }

  bool ok() const { return error_ == 0; }
  int error() const { return error_; }
  const char* step() const { return step_; }

 private:
  Outcome() = default;
  // A failure whose errno was somehow 0 still reads as one.
  Outcome(const char* step, int error) : error_(error == 0 ? EIO : error), step_(step) {}

  int error_ = 0;
  const char* step_ = "";
};

template <typename T>
struct [[nodiscard]] Result {
  T value{};
  Outcome outcome = Outcome::worked();

  bool ok() const { return outcome.ok(); }
};

}  // namespace process
