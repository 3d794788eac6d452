# The Windows resources of an executable: the icon, which tools/make_icon_files
# draws at build time, the version information and the application manifest
# (src/ui/resources). Version numbers come from PROJECT_VERSION, the web site
# from PROJECT_HOMEPAGE_URL.
include_guard(GLOBAL)

if(WIN32)
  enable_language(RC)  # the language must be enabled at file scope, not in the function
endif()

cmake_path(SET tavrin_resources_dir NORMALIZE "${CMAKE_CURRENT_LIST_DIR}/../src/ui/resources")
cmake_path(SET tavrin_tools_dir NORMALIZE "${CMAKE_CURRENT_LIST_DIR}/../tools")

# Builds tools/ for the build machine, without the cross toolchain, and sets
# `out_program` to the icon generator it makes.
function(tavrin_host_icon_generator out_program)
  set(binary_dir ${CMAKE_BINARY_DIR}/host-tools)
  set(program ${binary_dir}/make_icon_files)
  if(NOT TARGET tavrin_host_tools)
    include(ExternalProject)
    ExternalProject_Add(tavrin_host_tools
        SOURCE_DIR ${tavrin_tools_dir}
        BINARY_DIR ${binary_dir}
        PREFIX ${CMAKE_BINARY_DIR}/host-tools-steps
        # No toolchain: the generator runs here. Set empty rather than left
        # out, so that a CMAKE_TOOLCHAIN_FILE in the environment is not used either.
        CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DTAVRIN_THIRD_PARTY=${TAVRIN_THIRD_PARTY} -DCMAKE_TOOLCHAIN_FILE=
        # Its sources (icon.cpp among them) are not the step's inputs: run its
        # own build every time and let it decide what is stale. The program is
        # only rewritten, and the icon only redrawn, when something changed.
        BUILD_ALWAYS ON
        BUILD_BYPRODUCTS ${program}
        INSTALL_COMMAND "")
  endif()
  set(${out_program} ${program} PARENT_SCOPE)
endfunction()

# Links tavrin.ico, the version information and the manifest into `target`.
# Does nothing when not building for Windows.
function(tavrin_add_windows_resources target)
  if(NOT WIN32)
    return()
  endif()
  if(NOT PROJECT_VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
    message(FATAL_ERROR "The resources need a three-part PROJECT_VERSION, not '${PROJECT_VERSION}'")
  endif()

  set(tavrin_description "Tavrin — ${PROJECT_HOMEPAGE_URL}")
  set(tavrin_icon_file ${CMAKE_CURRENT_BINARY_DIR}/tavrin.ico)
  set(tavrin_manifest_file ${CMAKE_CURRENT_BINARY_DIR}/tavrin.manifest)
  set(rc_file ${CMAKE_CURRENT_BINARY_DIR}/tavrin.rc)

  # One rule per directory for its targets to share.
  get_property(have_rule DIRECTORY PROPERTY tavrin_icon_rule)
  if(NOT have_rule)
    if(CMAKE_CROSSCOMPILING)
      tavrin_host_icon_generator(generator)
      set(generator_depends ${generator} tavrin_host_tools)
    else()
      set(generator make_icon_files)  # the target of tools/, part of this build
      set(generator_depends make_icon_files)
    endif()
    add_custom_command(OUTPUT ${tavrin_icon_file}
        COMMAND ${generator} ${tavrin_icon_file}
        DEPENDS ${generator_depends}
        COMMENT "Drawing tavrin.ico"
        VERBATIM)
    configure_file(${tavrin_resources_dir}/tavrin.manifest.in ${tavrin_manifest_file} @ONLY)
    configure_file(${tavrin_resources_dir}/tavrin.rc.in ${rc_file} @ONLY)
    # windres reads the icon and the manifest without telling the build.
    set_source_files_properties(${rc_file} PROPERTIES
        OBJECT_DEPENDS "${tavrin_icon_file};${tavrin_manifest_file}")
    set_property(DIRECTORY PROPERTY tavrin_icon_rule TRUE)
  endif()
  target_sources(${target} PRIVATE ${rc_file})
  # The installer shows the same icon (windows_package.cmake).
  set_target_properties(${target} PROPERTIES TAVRIN_ICON_FILE ${tavrin_icon_file})
endfunction()
