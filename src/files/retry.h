// System calls that a signal may interrupt before they did anything are simply made again.
// Not for close(), which has released the descriptor even when it says EINTR.
#pragma once

#include <cerrno>

namespace files {

template <typename Call>
auto retry(Call call) {
  for (;;) {
    auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

}  // namespace files
