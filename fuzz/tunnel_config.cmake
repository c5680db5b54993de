# Punycode coder and the configuration transforms, fed arbitrary input.
vx_add_fuzzer(fuzz_punycode SOURCES ${CMAKE_CURRENT_LIST_DIR}/punycode_fuzzer.cpp LIBS app_tunnel_config app_exceptions)
vx_add_fuzzer(fuzz_config_sanitizer SOURCES ${CMAKE_CURRENT_LIST_DIR}/config_sanitizer_fuzzer.cpp LIBS app_tunnel_config app_exceptions)
