# GoogleTest: Debian's packaged build natively; for the Windows cross-build,
# built from the sources that libgtest-dev ships in /usr/src/googletest.
if(CMAKE_CROSSCOMPILING)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
  # googletest's own CMake already defines the GTest:: aliases.
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)

# Adds a test executable whose cases ctest discovers. Under the cross-build they
# run through CMAKE_CROSSCOMPILING_EMULATOR (wine).
# Suites named X11* (Win32* in the Windows build, whose wine draws on the same X
# server) hold keys and buttons down and move the one pointer: they run one at a
# time under the lock "x_server", beside the other tests.
function(tavrin_add_test name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main tavrin_warnings)
  if(WIN32)
    set(desktop_suites "Win32*")
  else()
    set(desktop_suites "X11*")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 DISCOVERY_MODE PRE_TEST
                       TEST_FILTER "-${desktop_suites}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 DISCOVERY_MODE PRE_TEST
                       TEST_FILTER "${desktop_suites}" PROPERTIES RESOURCE_LOCK x_server)
endfunction()
