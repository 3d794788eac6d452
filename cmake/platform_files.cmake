# Files are picked for the system they are built on by the prefix of their name:
#   win32_*  Windows          x11_*, posix_*  Linux (X11)
#   fake_*   scripted fakes, built apart for the tests
# and every other file on both systems.
include_guard(GLOBAL)

# Sets `out` to the files of `folder` that match `pattern` (a glob such as
# "*.cpp" or "*_test.cpp") and are built on this system, fakes left out.
function(tavrin_platform_files out folder pattern)
  file(GLOB all CONFIGURE_DEPENDS ${folder}/${pattern})
  set(picked "")
  foreach(file IN LISTS all)
    get_filename_component(name ${file} NAME)
    if(name MATCHES "^fake_"
       OR (WIN32 AND name MATCHES "^(x11|posix)_")
       OR (NOT WIN32 AND name MATCHES "^win32_"))
      continue()
    endif()
    list(APPEND picked ${file})
  endforeach()
  set(${out} ${picked} PARENT_SCOPE)
endfunction()
