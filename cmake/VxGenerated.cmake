# Headers written by CMake: the endpoint set and the build settings.
set(VX_ENDPOINT_SET "sandbox" CACHE STRING "Which fixed addresses to build in: sandbox (loopback) or production")
set_property(CACHE VX_ENDPOINT_SET PROPERTY STRINGS sandbox production)

# Backend API: the main HTTPS address and the second origin of the same API reached directly by
# IPv4 address. Production values are placeholders until the real hosts are known.
if(VX_ENDPOINT_SET STREQUAL "production")
  set(VX_API_MAIN_ADDRESS "https://api.veltrix.invalid")
  set(VX_API_DIRECT_ORIGIN "https://192.0.2.10:8443")
  set(VX_PUBLIC_DNS_RESOLVER "1.1.1.1")
  set(VX_WEB_SITE_HOST "veltrix.invalid")
  set(VX_WEB_PAY_HOST "pay.veltrix.invalid")
  set(VX_GAME_STORE_HOST "store.game.invalid")
elseif(VX_ENDPOINT_SET STREQUAL "sandbox")
  set(VX_API_MAIN_ADDRESS "https://localhost:18443")
  set(VX_API_DIRECT_ORIGIN "https://127.0.0.1:8443")
  set(VX_PUBLIC_DNS_RESOLVER "127.0.0.53")
  set(VX_WEB_SITE_HOST "veltrix.localhost")
  set(VX_WEB_PAY_HOST "pay.veltrix.localhost")
  set(VX_GAME_STORE_HOST "store.game.localhost")
else()
  message(FATAL_ERROR "VX_ENDPOINT_SET must be sandbox or production")
endif()

if(VX_ENDPOINT_SET STREQUAL "sandbox")
  set(VX_ENDPOINT_SET_IS_SANDBOX 1)
else()
  set(VX_ENDPOINT_SET_IS_SANDBOX 0)
endif()

# The public page that shows the visitor's exit address and country (the settings' IP check);
# only opened in the browser.
if(VX_ENDPOINT_SET STREQUAL "production")
  set(VX_IP_CHECK_PAGE "https://www.cloudflare.com/cdn-cgi/trace")
else()
  set(VX_IP_CHECK_PAGE "https://trace.localhost/cdn-cgi/trace")
endif()

set(VX_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
configure_file("${CMAKE_CURRENT_LIST_DIR}/endpoints.h.in" "${VX_GENERATED_DIR}/veltrix/endpoints.h" @ONLY)

add_library(vx_generated INTERFACE)
target_include_directories(vx_generated INTERFACE "${VX_GENERATED_DIR}")

set(VX_CDN_WS_PATH_TOKEN "e07b38d5a9c2" CACHE STRING "Token of the built-in CDN websocket path (12 lowercase hex digits)")
if(NOT VX_CDN_WS_PATH_TOKEN MATCHES "^[0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]$")
  message(FATAL_ERROR "VX_CDN_WS_PATH_TOKEN must be 12 lowercase hex digits")
endif()
set(VX_PROMO_APP_TOKEN "Vx7dPromoAppToken_sandbox-000001" CACHE STRING "Application token the promo sign-in sends (32 URL-safe Base64 characters)")
if(NOT VX_PROMO_APP_TOKEN MATCHES "^[A-Za-z0-9_-]+$")
  message(FATAL_ERROR "VX_PROMO_APP_TOKEN must be URL-safe Base64 characters")
endif()
string(LENGTH "${VX_PROMO_APP_TOKEN}" vx_promo_token_length)
if(NOT vx_promo_token_length EQUAL 32)
  message(FATAL_ERROR "VX_PROMO_APP_TOKEN must be 32 characters long")
endif()
configure_file("${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in" "${VX_GENERATED_DIR}/veltrix/build_settings.h" @ONLY)
