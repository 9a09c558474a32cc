// Menu choice 2: an encoded file decoded back to a file or onto the screen.
#pragma once

#include "streams/context.h"

namespace cipher {

void run_decoder(platform::Context& io);

}  // namespace cipher
