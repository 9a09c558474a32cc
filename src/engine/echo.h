// Whether a typed answer is echoed on the screen: a password's line is not.
#pragma once

namespace engine {

enum class Echo { shown, hidden };

}  // namespace engine
