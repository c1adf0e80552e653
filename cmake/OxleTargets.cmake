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
  # GCC 12's maybe-uninitialized fires on moves of std::variant values at -O2
  # and above, where nothing is uninitialised; -Wuninitialized stays on.
  target_compile_options(oxle_warnings INTERFACE -Wshadow=local -Wno-maybe-uninitialized)
elseif(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  target_compile_options(oxle_warnings INTERFACE -Wshadow-uncaptured-local)
endif()
if(OXLE_WERROR)
  target_compile_options(oxle_warnings INTERFACE -Werror)
endif()

# oxle_library(NAME SOURCES ... [DEPS ...] [PRIVATE_DEPS ...] [HEADERS_AS PATH]):
# one static library of an area. DEPS lists exactly the areas and libraries it
# may use. Without HEADERS_AS its headers are included from src/. With it
# (for example core/model), the library gets an include root of its own in
# the build folder that holds only its folder under that path, so it and its
# users see its headers and those of its DEPS, and an include of any other
# folder fails to compile.
function(oxle_library name)
  cmake_parse_arguments(ARG "" "HEADERS_AS" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  if(ARG_HEADERS_AS)
    set(root ${CMAKE_BINARY_DIR}/include/${name})
    oxle_link_into_root(${root} ${ARG_HEADERS_AS} ${CMAKE_CURRENT_SOURCE_DIR})
    target_include_directories(${name} PUBLIC ${root})
    set_target_properties(${name} PROPERTIES OXLE_INCLUDE_ROOT ${root})
  else()
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  endif()
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE oxle_warnings ${ARG_PRIVATE_DEPS})
endfunction()

# oxle_expose_header(NAME PATH): the header src/PATH becomes includable as
# PATH by the library NAME (made with HEADERS_AS) and its users.
function(oxle_expose_header name path)
  get_target_property(root ${name} OXLE_INCLUDE_ROOT)
  oxle_link_into_root(${root} ${path} ${PROJECT_SOURCE_DIR}/src/${path})
endfunction()

function(oxle_link_into_root root path target)
  get_filename_component(parent ${root}/${path} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(REMOVE ${root}/${path})
  file(CREATE_LINK ${target} ${root}/${path} SYMBOLIC)
endfunction()
