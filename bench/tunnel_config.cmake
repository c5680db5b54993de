# The whole configuration pipeline for one connect, typical and with long exception lists.
list(APPEND VX_BENCH_SOURCES ${CMAKE_CURRENT_LIST_DIR}/tunnel_config_bench.cpp)
list(APPEND VX_BENCH_LIBS app_tunnel_config)
