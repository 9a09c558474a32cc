// Menu choice 2: an encoded file decoded back to a file or onto the screen.
#pragma once

namespace cipher {

void run_decoder();

}  // namespace cipher
