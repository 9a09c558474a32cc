// What a call below the dialogues says happened, in one shape everywhere in the process, sound,
// console, files and streams layers and in the cipher's file work (the engine makes no calls): it
// worked, or it failed at a named step with that step's errno.
// Nothing there prints or waits for a key: the dialogue that called decides what the user reads.
//
// The rule:
// - A call that can fail returns an Outcome, or a Result when a value comes with it (bytes
//   read, the session opened): never a bool beside errno, an error() member, -1, a null
//   pointer with an out-parameter, or an enum or struct that only says worked or failed.
// - An enum stays only where the caller does more than tell worked from failed and why: what a
//   wait saw (ready, a timeout, a signal), what kind of terminal TERM names. An end that is no
//   failure (the end of a stream, Ctrl+D) is a value, not a failed Outcome.
// - A step a caller must tell apart from the others is a named constant beside the call, a
//   std::string_view, as step() is: a comparison of steps compares their text, never where
//   each literal happens to be stored.
// - A failure kept as state (standard output's first one, said again at the end) is kept as
//   the Outcome itself.
// - No system call's result is dropped: the caller acts on a failure, or a comment beside the
//   call says why nothing can be done (a signal handler, a terminal already gone).
#pragma once

#include <cerrno>
#include <concepts>
#include <string>
#include <string_view>
#include <type_traits>

namespace process {

class [[nodiscard]] Outcome {
 public:
  static Outcome worked() { return Outcome(); }
  // `step` names the call that failed ("open", "rename"...), a literal that lives for ever.
  static Outcome failed(std::string_view step, int error = errno) { return Outcome(step, error); }
  // A step held in a string would not outlive it.
  template <typename Text>
  requires std::same_as<std::remove_cvref_t<Text>, std::string>
  static Outcome failed(Text&& step, int error = errno) = delete;

  bool ok() const { return error_ == 0; }
  int error() const { return error_; }
  std::string_view step() const { return step_; }

 private:
  Outcome() = default;
  // A failure whose errno was somehow 0 still reads as one.
  Outcome(std::string_view step, int error) : error_(error == 0 ? EIO : error), step_(step) {}

  int error_ = 0;
  std::string_view step_;
};

template <typename T>
struct [[nodiscard]] Result {
  T value{};
  Outcome outcome = Outcome::worked();

  bool ok() const { return outcome.ok(); }
};

}  // namespace process
