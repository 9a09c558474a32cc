// A dialogue's wait for a key, and what standard output owes the user before it: what the
// dialogue wrote is written out, and a failure of standard output is told at once, on the
// terminal, and only once.
#pragma once

#include <string_view>

#include "dialogue/context.h"

namespace dialogue {

// Tells that standard output failed, with its errno's words and then `more`, unless that was
// told before. True when it was told now.
bool tell_output_failure(Context& io, std::string_view more = "");
// Tells, in the same words, that a read of standard input failed; it ended the input, so this
// is told once, as the program ends.
void tell_input_failure(Context& io);
// Writes out what the dialogue wrote to standard output; true when a failure was told now.
bool deliver_output(Context& io);
// One key press after standard output is delivered; a failure told then must be seen, so keys
// typed before it do not count.
int read_key(Context& io);
// The key wait after a failure message: keys typed before it was shown do not dismiss it.
int read_key_after_message(Context& io);

}  // namespace dialogue
