// The words every dialogue uses for a failed system call: what an errno value means to the user.
#pragma once

#include <string>

namespace dialogue {

// A short Italian description of a failed file or stream operation, from its errno value.
std::string describe_failure(int error);

}  // namespace dialogue
