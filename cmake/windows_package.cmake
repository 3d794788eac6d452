# The zip that Windows users download: the program, Tavrin's licence, and the
# licence texts of everything linked into it, taken at build time from the
# libraries' own files (the fetched source trees, Debian's copyright files).
include_guard(GLOBAL)

function(tavrin_add_windows_package target)
  set(name tavrin-${PROJECT_VERSION}-win64)
  set(stage ${CMAKE_BINARY_DIR}/package/${name})
  set(zip ${CMAKE_BINARY_DIR}/${name}.zip)
  # Each entry: the name in licenses/, then the file it is copied from.
  set(notices
      Dear-ImGui.txt ${TAVRIN_THIRD_PARTY}/imgui/LICENSE.txt
      GLFW.txt ${TAVRIN_THIRD_PARTY}/glfw/LICENSE.md
      FreeType.txt ${TAVRIN_THIRD_PARTY}/freetype/docs/FTL.TXT
      nlohmann-json.txt /usr/share/doc/nlohmann-json3-dev/copyright
      mingw-w64-runtime.txt /usr/share/doc/mingw-w64-x86-64-dev/copyright)

  set(readme ${PROJECT_SOURCE_DIR}/src/ui/resources/licenses-readme.txt)
  set(copies "")
  set(sources "")
  while(notices)
    list(POP_FRONT notices notice source)
    if(NOT EXISTS ${source})
      message(FATAL_ERROR "The licence text ${source} is missing")
    endif()
    list(APPEND copies COMMAND ${CMAKE_COMMAND} -E copy ${source} ${stage}/licenses/${notice})
    list(APPEND sources ${source})
  endwhile()

  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
  add_custom_command(
      OUTPUT ${zip}
      COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}/licenses
      COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${target}> ${stage}/
      COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/LICENSE ${stage}/LICENSE.txt
      COMMAND ${CMAKE_COMMAND} -E copy ${readme} ${stage}/licenses/README.txt
      ${copies}
      COMMAND ${CMAKE_COMMAND} -E rm -f ${zip}
      COMMAND ${CMAKE_COMMAND} -E tar cf ${zip} --format=zip -- ${name}
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/package
      DEPENDS ${target} ${PROJECT_SOURCE_DIR}/LICENSE ${readme} ${sources}
      COMMENT "Packing ${name}.zip"
      VERBATIM)
  add_custom_target(windows_package ALL DEPENDS ${zip})
endfunction()
