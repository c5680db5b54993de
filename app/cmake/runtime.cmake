# The asynchronous base, clock, log sink, time texts and the provider container.
set(vx_runtime_utils "${CMAKE_CURRENT_SOURCE_DIR}/utils")
vx_app_module(app_runtime
  SOURCES
    ${vx_runtime_utils}/cancellation.cpp
    ${vx_runtime_utils}/clock.cpp
    ${vx_runtime_utils}/exception_text.cpp
    ${vx_runtime_utils}/iso_time.cpp
    ${vx_runtime_utils}/log.cpp
    ${vx_runtime_utils}/real_clock.cpp
    ${vx_runtime_utils}/spawn.cpp
    ${vx_runtime_utils}/subscription.cpp
    ${vx_runtime_utils}/sync_wait.cpp
    ${vx_runtime_utils}/virtual_clock.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/state/providers/provider_container.cpp
  LIBS Qt6::Core QCoro6::Core)
