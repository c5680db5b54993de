# vx_add_test(<name> LABELS <label>... [QT] [WINE_DISPLAY] [TIMEOUT <seconds>] [SOURCES <file>...]
#             [LIBS <target>...] [USES <target>...])
# One test program per module, itself a test-only module (so the include check covers it). QT gives
# it the Qt-aware main; without SOURCES the folder's own .cpp files are taken. Each GoogleTest case
# becomes one CTest test carrying the labels. On the Windows target WINE_DISPLAY runs the program
# in the prefix that has a display of its own (windows that really show).
function(vx_add_test name)
  cmake_parse_arguments(ARG "QT;WINE_DISPLAY" "TIMEOUT" "LABELS;SOURCES;LIBS;USES" ${ARGN})
  # A hang guard, not a speed limit: what drives a window or the product on two loaded cores
  # takes its own.
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set(main GTest::gtest_main)
  if(ARG_QT)
    set(main vx_test_qt_main)
  endif()
  set(sources "")
  if(DEFINED ARG_SOURCES)
    set(sources SOURCES ${ARG_SOURCES})
  endif()
  set(uses "")
  if(ARG_USES)
    set(uses USES ${ARG_USES})
  endif()
  vx_module(${name} EXECUTABLE TEST_ONLY ${sources} HEADERS
    DEPENDS ${ARG_LIBS} ${main} GTest::gmock GTest::gtest ${uses})
  if(WIN32 AND ARG_WINE_DISPLAY)
    _vx_add_wine_display_test(${name} "${ARG_LABELS}")
    return()
  elseif(WIN32)
    _vx_add_wine_test(${name} "${ARG_LABELS}")
    return()
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    TEST_LIST ${name}_TESTS
    PROPERTIES TIMEOUT ${ARG_TIMEOUT})

  # gtest_discover_tests flattens list-valued PROPERTIES, so labels and the environment are set
  # on the discovered tests by a script that runs after the discovery.
  set(environment
    "QT_QPA_PLATFORM=offscreen"
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0"
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake")
  file(WRITE "${script}"
    "foreach(test IN LISTS ${name}_TESTS)\n"
    "  set_tests_properties(\"\${test}\" PROPERTIES LABELS \"${ARG_LABELS}\" ENVIRONMENT \"${environment}\")\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()

# The Windows target's test programs run under Wine (the toolchain's emulator), each as one CTest
# test, in a prefix the run makes first and whose server it stops last.
if(WIN32)
  set(VX_WINE_PREFIX "${CMAKE_BINARY_DIR}/wine-prefix")
  add_test(NAME wine_prefix_create
    COMMAND bash "${PROJECT_SOURCE_DIR}/scripts/wine-prefix" create "${VX_WINE_PREFIX}")
  add_test(NAME wine_prefix_stop
    COMMAND bash "${PROJECT_SOURCE_DIR}/scripts/wine-prefix" stop "${VX_WINE_PREFIX}")
  set_tests_properties(wine_prefix_create PROPERTIES FIXTURES_SETUP wine LABELS windows TIMEOUT 180)
  set_tests_properties(wine_prefix_stop PROPERTIES FIXTURES_CLEANUP wine LABELS windows)

  # The prefix with a display: its own Xvfb server and Wine's X11 driver.
  set(VX_WINE_DISPLAY "${CMAKE_BINARY_DIR}/wine-display")
  add_test(NAME wine_display_start
    COMMAND bash "${PROJECT_SOURCE_DIR}/scripts/wine-display" start "${VX_WINE_DISPLAY}")
  add_test(NAME wine_display_stop
    COMMAND bash "${PROJECT_SOURCE_DIR}/scripts/wine-display" stop "${VX_WINE_DISPLAY}")
  set_tests_properties(wine_display_start PROPERTIES FIXTURES_SETUP wine_display LABELS windows TIMEOUT 240)
  set_tests_properties(wine_display_stop PROPERTIES FIXTURES_CLEANUP wine_display LABELS windows)
endif()

function(_vx_add_wine_test name labels)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    LABELS "${labels};windows"
    FIXTURES_REQUIRED wine
    TIMEOUT 240
    ENVIRONMENT "WINEPREFIX=${VX_WINE_PREFIX}")
endfunction()

function(_vx_add_wine_display_test name labels)
  add_test(NAME ${name}
    COMMAND bash "${PROJECT_SOURCE_DIR}/scripts/wine-display" run "${VX_WINE_DISPLAY}" $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES
    LABELS "${labels};windows"
    FIXTURES_REQUIRED wine_display
    TIMEOUT 900)
endfunction()
