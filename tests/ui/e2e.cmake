# End-to-end tests of the real program: they start the built tavrin with a
# private settings base, under the X server that scripts/test.sh starts, and
# watch what it does through real X events. Suites named X11* run one at a time
# under the x_server lock (cmake/gtest.cmake).
find_package(X11 REQUIRED)
tavrin_add_test(tavrin_e2e_tests ${CMAKE_CURRENT_LIST_DIR}/e2e_window.cpp
                ${CMAKE_CURRENT_LIST_DIR}/e2e_send_to.cpp ${CMAKE_CURRENT_LIST_DIR}/e2e_hotkeys.cpp
                ${CMAKE_CURRENT_LIST_DIR}/e2e_steps.cpp)
target_include_directories(tavrin_e2e_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(tavrin_e2e_tests PRIVATE tavrin_settings X11::X11 X11::Xtst)
target_compile_definitions(tavrin_e2e_tests PRIVATE TAVRIN_EXE="$<TARGET_FILE:tavrin>"
                           TAVRIN_STUCK_EXE="$<TARGET_FILE:tavrin_stuck>")
add_dependencies(tavrin_e2e_tests tavrin tavrin_stuck)

# The same program on two monitors, under the Xorg server that
# scripts/xorg-monitors.sh starts (TAVRIN_MONITORS_DISPLAY).
find_package(X11 REQUIRED COMPONENTS Xrandr)
tavrin_add_test(tavrin_monitors_tests ${CMAKE_CURRENT_LIST_DIR}/e2e_monitors.cpp)
target_include_directories(tavrin_monitors_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(tavrin_monitors_tests PRIVATE X11::X11 X11::Xtst X11::Xrandr)
target_compile_definitions(tavrin_monitors_tests PRIVATE TAVRIN_EXE="$<TARGET_FILE:tavrin>")
add_dependencies(tavrin_monitors_tests tavrin)

# Makes one std::thread of the program fail to start, through LD_PRELOAD.
add_library(refuse_thread_preload MODULE ${CMAKE_CURRENT_LIST_DIR}/refuse_thread_preload.cpp)
target_link_libraries(refuse_thread_preload PRIVATE ${CMAKE_DL_LIBS})
target_compile_definitions(tavrin_e2e_tests PRIVATE
    TAVRIN_REFUSE_THREAD_PRELOAD="$<TARGET_FILE:refuse_thread_preload>")
add_dependencies(tavrin_e2e_tests refuse_thread_preload)

# The Windows program of the cross-build in TAVRIN_WINDOWS_BUILD, under wine on
# the same X server.
set(TAVRIN_WINDOWS_BUILD "" CACHE PATH "A Windows cross-build whose tavrin.exe to test under wine")
if(TAVRIN_WINDOWS_BUILD)
  tavrin_add_test(tavrin_wine_tests ${CMAKE_CURRENT_LIST_DIR}/e2e_wine.cpp
                  ${CMAKE_CURRENT_LIST_DIR}/e2e_wine_steps.cpp ${CMAKE_CURRENT_LIST_DIR}/e2e_wine_diagnostics_test.cpp)
  target_include_directories(tavrin_wine_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(tavrin_wine_tests PRIVATE tavrin_settings X11::X11 X11::Xtst X11::Xrandr)
  target_compile_definitions(tavrin_wine_tests PRIVATE
      TAVRIN_WINDOWS_EXE="${TAVRIN_WINDOWS_BUILD}/tavrin.exe"
      TAVRIN_CLICK_TARGET_EXE="${TAVRIN_WINDOWS_BUILD}/tests/ui/win32_click_target.exe"
      TAVRIN_STEP_TARGET_EXE="${TAVRIN_WINDOWS_BUILD}/tests/ui/win32_step_target.exe"
      TAVRIN_SEND_TARGET_EXE="${TAVRIN_WINDOWS_BUILD}/tests/ui/win32_send_target.exe"
      TAVRIN_WINDOWS_STUCK_EXE="${TAVRIN_WINDOWS_BUILD}/tests/ui/tavrin_stuck.exe"
      TAVRIN_WINDOW_STATE_EXE="${TAVRIN_WINDOWS_BUILD}/tests/ui/win32_window_state.exe"
      TAVRIN_KEYS_DOWN_EXE="${TAVRIN_WINDOWS_BUILD}/tests/ui/win32_keys_down.exe")
endif()

# Long runs and large folders (scripts/long-run.sh runs the first for ten
# minutes): the program's frames are seen through the X DAMAGE extension.
tavrin_add_test(tavrin_long_run_tests ${CMAKE_CURRENT_LIST_DIR}/e2e_long_run.cpp)
target_include_directories(tavrin_long_run_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(tavrin_long_run_tests PRIVATE tavrin_settings X11::X11 X11::Xtst X11::Xdamage)
target_compile_definitions(tavrin_long_run_tests PRIVATE TAVRIN_EXE="$<TARGET_FILE:tavrin>")
add_dependencies(tavrin_long_run_tests tavrin)
