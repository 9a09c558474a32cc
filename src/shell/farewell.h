// The farewell screen, the program's only way to end by itself.
#pragma once

namespace shell {

[[noreturn]] void run_farewell();

}  // namespace shell
