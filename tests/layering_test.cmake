# Fails when a file of src/ includes a layer above its own, or a library that its
# layer must not know. Run as: cmake -DSRC=<repository>/src -P layering_test.cmake
#
cmake_minimum_required(VERSION 3.25)
# The layers, each with those it may include (its own among them):
set(may_include_platform platform)
set(may_include_settings platform settings)
set(may_include_engine platform settings engine)
set(may_include_window platform window)
set(may_include_ui platform settings engine window ui)
set(layers platform settings engine window ui)
# Headers of the toolkit (ImGui, GLFW), of the graphics interfaces and of the
# two systems. Only the window and the UI draw; only the platform layer and the
# window's files for one system (win32_, x11_, posix_, renderer_) call a system.
set(toolkit_headers "imgui|imgui_internal|imgui_impl_[a-z0-9]+|imgui_freetype|GLFW/")
set(system_headers "windows|X11/|xcb/|unistd|fcntl|dlfcn|sys/|d3d|vulkan/|fontconfig/")

set(faults "")
foreach(layer IN LISTS layers)
  file(GLOB_RECURSE files ${SRC}/${layer}/*.h ${SRC}/${layer}/*.cpp)
  if(NOT files)
    message(FATAL_ERROR "no files in ${SRC}/${layer}")
  endif()
  foreach(file IN LISTS files)
    get_filename_component(name ${file} NAME)
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"].*" "\\1" header "${line}")
      if(header MATCHES "^(platform|settings|engine|window|ui)/")
        if(NOT CMAKE_MATCH_1 IN_LIST may_include_${layer})
          list(APPEND faults "${layer}/${name} includes ${header}, from a layer above")
        endif()
      elseif(header MATCHES "^(${toolkit_headers})" AND layer MATCHES "^(platform|settings|engine)$")
        list(APPEND faults "${layer}/${name} includes ${header}: no toolkit below the window")
      elseif(header MATCHES "^(${system_headers})" AND NOT layer STREQUAL "platform"
             AND NOT (layer STREQUAL "window" AND name MATCHES "^(win32|x11|posix|renderer)_"))
        list(APPEND faults "${layer}/${name} includes ${header}: system calls belong to the platform layer")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Layering broken:\n  ${text}")
endif()
