# The native host: "start" to its reply and to "running", and "stop", against fake-core; and the
# same start with stand-in processes, which is the host's own share.
list(APPEND VX_BENCH_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_host.cpp)
list(APPEND VX_BENCH_LIBS vx_test_host_world)
list(APPEND VX_BENCH_USES vx_fake_core)
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/bench_host.cpp
  PROPERTIES COMPILE_DEFINITIONS "VX_STAGE_DIR=\"${VX_STAGE_DIR}\"")
