# tamrin_library(name SOURCES ... [LIBS ...])
#   A static library for one source folder.
function(tamrin_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  if(ARG_LIBS)
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  endif()
endfunction()

# tamrin_test(name LABEL label SOURCES ... [LIBS ...] [DISPLAY])
#   One GoogleTest binary for one source folder, registered with ctest under its
#   folder's label. Each test runs in a fresh temporary working folder (see
#   tests/common/TestMain.cpp). DISPLAY marks suites that open X windows: they run one at a
#   time on the one display, or, with TAMRIN_TEST_DISPLAYS, each on a display of a pool
#   that ctest hands out (tools/test starts the servers and names them in a resource file).
function(tamrin_test name)
  cmake_parse_arguments(ARG "DISPLAY" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} tamrin_test_main GTest::gtest GTest::gmock)
  set(lock "")
  if(ARG_DISPLAY)
    # Windows of parallel tests would cover each other on one display (and X returns
    # undefined pixels for covered parts of a window), and keys go to the focused one.
    if(TAMRIN_TEST_DISPLAYS)
      set(lock RESOURCE_GROUPS displays:1)
    else()
      set(lock RESOURCE_LOCK x_display)
    endif()
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  include(GoogleTest)
  gtest_discover_tests(${name}
    PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT} ${lock}
    DISCOVERY_TIMEOUT 60)
endfunction()
