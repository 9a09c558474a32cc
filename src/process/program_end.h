// The way the program ends: thrown from wherever the end is decided and caught in main, so
// every object on the way (output files, the console, the terminal session) is destroyed first.
#pragma once

namespace process {

class ProgramEnd {
 public:
  static ProgramEnd with_status(int status) { return ProgramEnd(status, 0); }
  static ProgramEnd by_signal(int signal) { return ProgramEnd(0, signal); }

  bool by_signal() const { return signal_ != 0; }
  int status() const { return status_; }
  int signal() const { return signal_; }

  // Exits with the status, or raises the signal with its default action so the parent sees
  // the process killed by it.
  [[noreturn]] void finish() const;

 private:
  ProgramEnd(int status, int signal) : status_(status), signal_(signal) {}

  int status_;
  int signal_;
};

}  // namespace process
