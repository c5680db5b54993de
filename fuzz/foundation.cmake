# Server answers as untrusted JSON text.
vx_add_fuzzer(fuzz_untrusted_json SOURCES ${CMAKE_CURRENT_LIST_DIR}/untrusted_json_fuzzer.cpp LIBS app_foundation)
