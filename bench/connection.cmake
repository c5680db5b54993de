# Connection control: a press of the button to the verified connected state in the sandbox world,
# split into the stand-in core's own start and the client's overhead.
if(TARGET vx_test_sandbox_connect_world)
  list(APPEND VX_BENCH_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_connect.cpp)
  list(APPEND VX_BENCH_LIBS vx_test_sandbox_connect_world)
  list(APPEND VX_BENCH_USES vx_fake_core)
endif()
