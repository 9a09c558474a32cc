// What must still be undone when a signal ends the program and nothing can unwind: the live
// temporary files and the terminal's state. Plain fixed storage with atomic flags, so a signal
// handler may read it while the program is changing it.
#pragma once

#include <signal.h>
#include <termios.h>

#include <string_view>

#include "process/outcome.h"

namespace process {

// Remembers a temporary file, by its name in the folder open as `folder`, until it is forgotten;
// fails with ENAMETOOLONG for a name too long, EMFILE when every slot is taken (the caller then
// refuses to create the file). The folder's descriptor must stay open while it is remembered.
Outcome add_temporary(int folder, const char* name);
void forget_temporary(int folder, const char* name);
// Unlinks every remembered temporary and forgets it. Async-signal-safe.
void remove_temporaries();

// While a complete copy is being written over an old file, which must not stop half way.
void begin_overwrite();
void end_overwrite();
// Whether the fault signal described by `info` waits, as the ending signals do, for the copy
// over an old file to finish: any during that copy but a real fault (the kernel's) and the
// program's own abort or raise, whatever pid the sender claims. Async-signal-safe.
bool fault_waits(const siginfo_t& info);

// What the program changed on the terminal, beyond its settings.
enum TerminalChange : unsigned {
  kScrollRegion = 1u << 0,  // a scroll region confines the screen to its top rows
  kBellTone = 1u << 1,      // a Linux console's bell was tuned
};

// The terminal to put back at the end: its descriptor and the settings it had.
void set_terminal(int fd, const termios& saved);
void forget_terminal();
void mark_terminal_change(TerminalChange change, bool on);
// The bytes that leave the program's picture to the shell, made beforehand by whoever draws it
// and kept until forgotten. Bytes too many for the record forget the ending instead: an old one
// would be wrong.
void set_terminal_ending(std::string_view bytes);
void forget_terminal_ending();
// Writes what undoes the marked changes and the colours, then the ending when there is one, and
// puts the saved settings back. Async-signal-safe.
void restore_terminal();

}  // namespace process
