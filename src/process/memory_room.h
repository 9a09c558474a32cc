// Whether memory can still be had: asked before a step that crashes instead of failing when
// an allocation fails, as the terminfo library's setupterm does.
#pragma once

#include <cstddef>

#include "process/outcome.h"

namespace process {

// Maps `bytes` of fresh memory and gives them back at once: worked when the address space and
// data limits leave at least that much.
Outcome check_memory_room(size_t bytes);

}  // namespace process
