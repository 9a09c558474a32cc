// A folder's name and a name in it put together, as messages show them and as a walk takes them.
#pragma once

#include <string>

namespace files {

// A name in a folder given by its name; an empty folder is the current one.
std::string joined(const std::string& folder, const std::string& name);

}  // namespace files
