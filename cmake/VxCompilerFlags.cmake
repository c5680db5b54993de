# Warnings and sanitizers for every target of the project.
option(VX_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)
add_compile_options(-Wall -Wextra -Wno-unused-parameter -Wunreachable-code)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_compile_options(-Wshadow -Wcomma)
else()
  # GCC's plain -Wshadow also flags a constructor argument named after its member, which clang's
  # does not; the local form catches the same faults as clang's.
  add_compile_options(-Wshadow=local)
  # GoogleTest's assertions expand to an if-else, which GCC takes for a dangling else after an
  # unbraced if.
  add_compile_options(-Wno-dangling-else)
endif()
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
