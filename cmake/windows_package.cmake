# What Windows users download, both made from one staged folder: the program,
# Tavrin's licence, and the licence texts of everything linked into it, taken
# at build time from the libraries' own files (the fetched source trees,
# Debian's copyright files).
#   tavrin-<version>-win64.zip   the folder as it is, for those who want a
#                                portable program
#   tavrin-<version>-win64.msi   a per-user Windows Installer package of the
#                                same files, with a Start-menu shortcut and an
#                                entry in Installed apps (src/ui/resources/tavrin.wxs.in)
include_guard(GLOBAL)

set(tavrin_make_msi_script ${CMAKE_CURRENT_LIST_DIR}/make_msi.cmake)

function(tavrin_add_windows_package target)
  set(name tavrin-${PROJECT_VERSION}-win64)
  set(stage ${CMAKE_BINARY_DIR}/package/${name})
  set(zip ${CMAKE_BINARY_DIR}/${name}.zip)
  set(msi ${CMAKE_BINARY_DIR}/${name}.msi)
  # Each entry: the name in licenses/, then the file it is copied from.
  set(notices
      README.txt ${PROJECT_SOURCE_DIR}/src/ui/resources/licenses-readme.txt
      Dear-ImGui.txt ${TAVRIN_THIRD_PARTY}/imgui/LICENSE.txt
      GLFW.txt ${TAVRIN_THIRD_PARTY}/glfw/LICENSE.md
      FreeType.txt ${TAVRIN_THIRD_PARTY}/freetype/docs/FTL.TXT
      nlohmann-json.txt /usr/share/doc/nlohmann-json3-dev/copyright
      mingw-w64-runtime.txt /usr/share/doc/mingw-w64-x86-64-dev/copyright)

  set(staged ${stage}/tavrin.exe ${stage}/LICENSE.txt)
  set(copies "")
  set(sources "")
  set(licence_files "")  # the <File> elements of the installer's licenses folder
  while(notices)
    list(POP_FRONT notices notice source)
    if(NOT EXISTS ${source})
      message(FATAL_ERROR "The licence text ${source} is missing")
    endif()
    list(APPEND copies COMMAND ${CMAKE_COMMAND} -E copy ${source} ${stage}/licenses/${notice})
    list(APPEND staged ${stage}/licenses/${notice})
    list(APPEND sources ${source})
    string(MAKE_C_IDENTIFIER "licence_${notice}" file_id)
    string(APPEND licence_files
           "                <File Id=\"${file_id}\" Source=\"${name}/licenses/${notice}\"/>\n")
  endwhile()

  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
  add_custom_command(
      OUTPUT ${staged}
      COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}/licenses
      COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${target}> ${stage}/
      COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/LICENSE ${stage}/LICENSE.txt
      ${copies}
      DEPENDS ${target} ${PROJECT_SOURCE_DIR}/LICENSE ${sources}
      COMMENT "Staging ${name}"
      VERBATIM)

  add_custom_command(
      OUTPUT ${zip}
      COMMAND ${CMAKE_COMMAND} -E rm -f ${zip}
      COMMAND ${CMAKE_COMMAND} -E tar cf ${zip} --format=zip -- ${name}
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/package
      DEPENDS ${staged}
      COMMENT "Packing ${name}.zip"
      VERBATIM)

  # wixl takes the files relative to the source's folder, the staged
  # folder's parent (make_msi.cmake).
  set(wxs ${CMAKE_BINARY_DIR}/package/tavrin.wxs)
  get_target_property(icon ${target} TAVRIN_ICON_FILE)
  file(RELATIVE_PATH tavrin_icon_file ${CMAKE_BINARY_DIR}/package ${icon})
  configure_file(${PROJECT_SOURCE_DIR}/src/ui/resources/tavrin.wxs.in ${wxs} @ONLY)
  add_custom_command(
      OUTPUT ${msi}
      COMMAND ${CMAKE_COMMAND} -DWXS=${wxs} -DVERSION=${PROJECT_VERSION} -DOUTPUT=${msi}
              -P ${tavrin_make_msi_script}
      DEPENDS ${staged} ${wxs} ${icon} ${tavrin_make_msi_script}
      COMMENT "Building ${name}.msi"
      VERBATIM)

  add_custom_target(windows_package ALL DEPENDS ${zip} ${msi})
  # For the tests of what was made (tests/ui).
  set_target_properties(windows_package PROPERTIES
                        TAVRIN_ZIP ${zip} TAVRIN_MSI ${msi} TAVRIN_WXS ${wxs} TAVRIN_STAGE ${stage})
endfunction()
