# Screens in a real window, frame by frame: the exceptions screen with long own lists, and the
# lists from the backend at a hundred times the demo's length.
if(TARGET app_ui AND TARGET vx_test_own_display)
  list(APPEND VX_BENCH_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/window_frames.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bench_exceptions_screen.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bench_long_lists.cpp)
  list(APPEND VX_BENCH_LIBS app_ui vx_sandbox vx_test_exceptions_world vx_test_own_display Qt6::Quick)
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/window_frames.cpp
    PROPERTIES COMPILE_DEFINITIONS "VX_STAGED_FONTS=\"${VX_DATA_DIR}/assets/fonts\"")
endif()
