#include "process/program_end.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>

namespace process {

// Should any call on the way fail, the signal stays caught or blocked and the _exit below
// ends the process with the status a shell gives for that signal.
void ProgramEnd::finish() const {
  if (!by_signal()) std::exit(status_);
  ::signal(signal_, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal_);
  _exit(128 + signal_);  // a signal whose default action does not end the process
}

}  // namespace process
