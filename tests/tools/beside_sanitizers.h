// ASAN_OPTIONS for a program run with the fault injector preloaded: the injector is loaded ahead
// of the sanitizer's runtime, which would otherwise refuse to start, and leaks are not checked in
// these runs.
#pragma once

namespace fault_injector {

constexpr const char* kAsanOptions = "verify_asan_link_order=0:detect_leaks=0";

}  // namespace fault_injector
