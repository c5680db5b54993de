# The link parser, fed arbitrary link text.
vx_add_fuzzer(fuzz_deep_link SOURCES ${CMAKE_CURRENT_LIST_DIR}/deep_link_fuzzer.cpp LIBS app_deep_links)
