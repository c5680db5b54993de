# Headers written by CMake: the endpoint set and the build settings.
set(VX_ENDPOINT_SET "sandbox" CACHE STRING "Which fixed addresses to build in: sandbox (loopback) or production")
set_property(CACHE VX_ENDPOINT_SET PROPERTY STRINGS sandbox production)

set(VX_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
configure_file("${CMAKE_CURRENT_LIST_DIR}/endpoints.h.in" "${VX_GENERATED_DIR}/veltrix/endpoints.h" @ONLY)

add_library(vx_generated INTERFACE)
target_include_directories(vx_generated INTERFACE "${VX_GENERATED_DIR}")
