vx_add_fuzzer(fuzz_iso_time SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_iso_time.cpp LIBS app_foundation)
