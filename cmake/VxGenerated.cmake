# Headers written by CMake: the endpoint set and the build settings.
set(VX_ENDPOINT_SET "sandbox" CACHE STRING "Which fixed addresses to build in: sandbox (loopback) or production")
set_property(CACHE VX_ENDPOINT_SET PROPERTY STRINGS sandbox production)

# Backend API: the main HTTPS address and the second origin of the same API reached directly by
# IPv4 address. Production values are placeholders until the real hosts are known.
if(VX_ENDPOINT_SET STREQUAL "production")
  set(VX_API_MAIN_ADDRESS "https://api.veltrix.invalid")
  set(VX_API_DIRECT_ORIGIN "https://192.0.2.10:8443")
  set(VX_PUBLIC_DNS_RESOLVER "1.1.1.1")
elseif(VX_ENDPOINT_SET STREQUAL "sandbox")
  set(VX_API_MAIN_ADDRESS "https://localhost:18443")
  set(VX_API_DIRECT_ORIGIN "https://127.0.0.1:8443")
  set(VX_PUBLIC_DNS_RESOLVER "127.0.0.53")
else()
  message(FATAL_ERROR "VX_ENDPOINT_SET must be sandbox or production")
endif()

if(VX_ENDPOINT_SET STREQUAL "sandbox")
  set(VX_ENDPOINT_SET_IS_SANDBOX 1)
else()
  set(VX_ENDPOINT_SET_IS_SANDBOX 0)
endif()

set(VX_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
configure_file("${CMAKE_CURRENT_LIST_DIR}/endpoints.h.in" "${VX_GENERATED_DIR}/veltrix/endpoints.h" @ONLY)

add_library(vx_generated INTERFACE)
target_include_directories(vx_generated INTERFACE "${VX_GENERATED_DIR}")

set(VX_CDN_WS_PATH_TOKEN "e07b38d5a9c2" CACHE STRING "Token of the built-in CDN websocket path (12 lowercase hex digits)")
if(NOT VX_CDN_WS_PATH_TOKEN MATCHES "^[0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]$")
  message(FATAL_ERROR "VX_CDN_WS_PATH_TOKEN must be 12 lowercase hex digits")
endif()
configure_file("${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in" "${VX_GENERATED_DIR}/veltrix/build_settings.h" @ONLY)
