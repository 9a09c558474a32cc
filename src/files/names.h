// Names put together: a folder's name and a name in it, as messages show them and as a walk takes
// them, and the name of an open file's own link.
#pragma once

#include <string>

namespace files {

// A name in a folder given by its name; an empty folder is the current one.
std::string joined(const std::string& folder, const std::string& name);

// The name of the process's own link to an open file, which names that very file whatever its
// name leads to now: for the attribute calls, which take no O_PATH descriptor.
std::string path_of(int fd);

}  // namespace files
