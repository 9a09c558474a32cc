// Standard input, output and error the program was started without. Left closed, their numbers
// would go to the next files opened (the terminal, the signal pipe), and what is meant for
// standard output or error would reach those.
#pragma once

#include "process/outcome.h"

namespace process {

// Opens each of descriptors 0, 1 and 2 that is closed on `null_device`: standard input for
// reading, the others for writing. Called before anything else opens a file. Fails at "open"
// when one stays closed because the device would not open.
Outcome open_missing_standard_descriptors(const char* null_device = "/dev/null");

}  // namespace process
