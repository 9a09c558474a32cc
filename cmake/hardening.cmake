# Hardened as Debian hardens its packages: stack canaries, the string and memory functions
# checked where the optimiser knows the sizes (so only in optimised builds), relocations made
# read-only and resolved at start, and a position-independent executable.
include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

set(optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
add_compile_options(-fstack-protector-strong
  # A compiler that fortifies by default may use another level.
  "$<${optimised}:-U_FORTIFY_SOURCE>" "$<${optimised}:-D_FORTIFY_SOURCE=2>")
add_link_options(-Wl,-z,relro,-z,now)
unset(optimised)
