# The warnings every target of the project's own is built with, linked privately by each. They
# stop the build only with MARROW_WERROR, which the project's own test builds turn on: a
# packager's compiler and flags may warn where ours do not, and must still build.
option(MARROW_WERROR "Treat the project's warnings as errors" OFF)

add_library(marrow_warnings INTERFACE)
target_compile_options(marrow_warnings INTERFACE -Wall -Wextra -Wshadow -Wconversion
  # Clang's -Wconversion also warns on every sign change, which GCC's leaves to -Wsign-conversion.
  $<$<CXX_COMPILER_ID:Clang>:-Wno-sign-conversion>
  $<$<BOOL:${MARROW_WERROR}>:-Werror>)
