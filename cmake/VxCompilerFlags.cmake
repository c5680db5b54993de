# Warnings and sanitizers for every target of the project.
option(VX_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)
add_compile_options(-Wall -Wextra -Wno-unused-parameter -Wshadow -Wcomma -Wunreachable-code)
if(VX_WARNINGS_AS_ERRORS)
  add_compile_options(-Werror)
endif()

if(VX_SANITIZE)
  # clang 14 reports false positives for -fsanitize=function across shared libraries.
  set(VX_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize=function
      -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_compile_options(${VX_SANITIZER_FLAGS})
  add_link_options(${VX_SANITIZER_FLAGS})
endif()

if(VX_BUILD_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

find_program(VX_CCACHE ccache)
if(VX_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER "${VX_CCACHE}")
  set(CMAKE_CXX_COMPILER_LAUNCHER "${VX_CCACHE}")
endif()
