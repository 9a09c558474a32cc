// Menu choice 2: an encoded file decoded back to a file or onto the screen.
#pragma once

#include "dialogue/context.h"

namespace cipher {

void run_decoder(dialogue::Context& io);

}  // namespace cipher
