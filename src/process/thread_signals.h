// The signals a thread of the program's own blocks. An asynchronous signal is the program's
// thread's to hear, through its waits; a fault is raised on the thread that made it, whose
// handler must run there to restore the terminal and remove the temporaries.
#pragma once

#include <signal.h>

namespace process {

// Raised by the program's own faults.
inline constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

// Every signal but the faults.
sigset_t helper_thread_signals();

}  // namespace process
