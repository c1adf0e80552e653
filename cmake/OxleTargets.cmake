# Helpers shared by every area's CMakeLists.

# Warnings for the project's own code; a warning is an error.
add_library(oxle_warnings INTERFACE)
target_compile_options(oxle_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow=local -Wnon-virtual-dtor -Wcast-qual
  -Wold-style-cast -Wimplicit-fallthrough -Werror)

# oxle_library(NAME SOURCES ... [DEPS ...]): one static library of an area.
# DEPS lists exactly the areas and libraries it may use.
function(oxle_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE oxle_warnings ${ARG_PRIVATE_DEPS})
endfunction()
