# Helpers shared by every area's CMakeLists.

# Warnings for the project's own code. They are errors in the builds we
# control (tests, CI, developers: OXLE_WERROR=ON), not in a user's release
# build on a compiler we never tried.
option(OXLE_WERROR "Treat warnings in the project's own code as errors" OFF)
add_library(oxle_warnings INTERFACE)
target_compile_options(oxle_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wnon-virtual-dtor -Wcast-qual
  -Wold-style-cast -Wimplicit-fallthrough)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(oxle_warnings INTERFACE -Wshadow=local)
elseif(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  target_compile_options(oxle_warnings INTERFACE -Wshadow-uncaptured-local)
endif()
if(OXLE_WERROR)
  target_compile_options(oxle_warnings INTERFACE -Werror)
endif()

# oxle_library(NAME SOURCES ... [DEPS ...] [PRIVATE_DEPS ...] [INCLUDE_ROOT DIR]):
# one static library of an area. DEPS lists exactly the areas and libraries it
# may use. INCLUDE_ROOT is the folder its headers are included from (src/ when
# not given); a library sees only its own root and those of its DEPS.
function(oxle_library name)
  cmake_parse_arguments(ARG "" "INCLUDE_ROOT" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(NOT ARG_INCLUDE_ROOT)
    set(ARG_INCLUDE_ROOT ${PROJECT_SOURCE_DIR}/src)
  endif()
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${ARG_INCLUDE_ROOT})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE oxle_warnings ${ARG_PRIVATE_DEPS})
endfunction()
