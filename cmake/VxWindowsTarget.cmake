# What the Windows target takes from the build machine: header-only JSON from Debian's package,
# GoogleTest compiled from Debian's source package for this target, and the MinGW runtime's
# threads. Nothing is downloaded.
if(VX_BUILD_UI)
  message(FATAL_ERROR "the Windows target builds no Qt parts: configure it with VX_BUILD_UI=OFF")
endif()
# Wide-character Win32 calls, Windows 10 as the oldest system, no min/max macros.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
# The executable's manifest, icon and version information go through the resource compiler.
enable_language(RC)
set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)

# Only the JSON headers, never the rest of the build machine's /usr/include.
if(NOT EXISTS /usr/include/nlohmann/json.hpp)
  message(FATAL_ERROR "nlohmann/json.hpp not found: scripts/setup installs nlohmann-json3-dev")
endif()
set(VX_JSON_INCLUDE_DIR "${CMAKE_BINARY_DIR}/third_party/include")
file(MAKE_DIRECTORY "${VX_JSON_INCLUDE_DIR}")
file(CREATE_LINK /usr/include/nlohmann "${VX_JSON_INCLUDE_DIR}/nlohmann" SYMBOLIC)
add_library(vx_nlohmann_json INTERFACE)
target_include_directories(vx_nlohmann_json SYSTEM INTERFACE "${VX_JSON_INCLUDE_DIR}")
add_library(nlohmann_json::nlohmann_json ALIAS vx_nlohmann_json)

if(VX_BUILD_TESTS)
  set(VX_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources (Debian's googletest)")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory("${VX_GOOGLETEST_SOURCE}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
  foreach(library gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${library})
      add_library(GTest::${library} ALIAS ${library})
    endif()
  endforeach()
endif()
