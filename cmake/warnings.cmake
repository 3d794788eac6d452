# The compiler warnings of the project's own code, as one target that each of
# its libraries and programs links. TAVRIN_WERROR (on in CI) makes them errors.
# Third-party code is built without it.
include_guard(GLOBAL)

option(TAVRIN_WERROR "Treat warnings in the project's own code as errors" OFF)

add_library(tavrin_warnings INTERFACE)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(tavrin_warnings INTERFACE -Wall -Wextra)
  if(TAVRIN_WERROR)
    target_compile_options(tavrin_warnings INTERFACE -Werror)
  endif()
endif()
