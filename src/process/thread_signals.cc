/*
 * Builds a mask from the full set; the caller installs it.
 */
#include "process/thread_signals.h"

namespace process {

sigset_t helper_thread_signals() {
  sigset_t blocked;
  sigfillset(&blocked);
  for (int sig : kFaultSignals) sigdelset(&blocked, sig);
  return blocked;
}

}  // namespace process
