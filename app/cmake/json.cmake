# JSON helpers every module uses: canonical text, strict accessors, digests, UTF-16 order.
set(vx_json_dir "${CMAKE_CURRENT_SOURCE_DIR}/utils")
vx_app_module(app_json
  SOURCES
    ${vx_json_dir}/json_canonical.cpp
    ${vx_json_dir}/json_access.cpp
    ${vx_json_dir}/sha256.cpp
    ${vx_json_dir}/fingerprint.cpp
    ${vx_json_dir}/utf8.cpp
    ${vx_json_dir}/utf16_order.cpp
  LIBS nlohmann_json::nlohmann_json OpenSSL::Crypto)
