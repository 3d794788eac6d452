# End-to-end tests of the real program: they start the built tavrin with a
# private settings base, under the X server that scripts/test.sh starts, and
# watch what it does through real X events. Suites named X11* run one at a time
# under the x_server lock (cmake/gtest.cmake).
find_package(X11 REQUIRED)
tavrin_add_test(tavrin_e2e_tests ${CMAKE_CURRENT_LIST_DIR}/e2e_window.cpp)
target_link_libraries(tavrin_e2e_tests PRIVATE X11::X11 X11::Xtst)
target_compile_definitions(tavrin_e2e_tests PRIVATE TAVRIN_EXE="$<TARGET_FILE:tavrin>")
add_dependencies(tavrin_e2e_tests tavrin)
