# Hardened as Debian hardens its packages: stack canaries, the string and memory functions
# checked where the optimiser knows the sizes (so only in optimised builds), relocations made
# read-only and resolved at start, and a position-independent executable.
include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

# The fortify level is the packager's when CXXFLAGS gives one, or the compiler's when it defines
# one of its own in optimised code; only without either is it set here, so that no redefinition
# warns (and stops a -Werror build).
include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_FLAGS -O2)
set(CMAKE_REQUIRED_QUIET ON)
unset(MARROW_FORTIFY_UNSET CACHE)  # asked again at each configure: the flags may have changed
check_cxx_source_compiles("
#ifdef _FORTIFY_SOURCE
#error fortified already
#endif
int main() { return 0; }" MARROW_FORTIFY_UNSET)
unset(CMAKE_REQUIRED_FLAGS)
unset(CMAKE_REQUIRED_QUIET)

set(optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
add_compile_options(-fstack-protector-strong)
if(MARROW_FORTIFY_UNSET)
  add_compile_options("$<${optimised}:-D_FORTIFY_SOURCE=2>")
endif()
add_link_options(-Wl,-z,relro,-z,now)
unset(optimised)
