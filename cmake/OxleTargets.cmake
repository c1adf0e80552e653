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
  # and above, where nothing is uninitialised; -Wuninitialized stays on. Its
  # restrict warning fires at -O3 inside std::string's own copies when a short
  # string is joined to another ("x" + text, text.insert(0, ...)), where no
  # buffers overlap.
  target_compile_options(oxle_warnings INTERFACE -Wshadow=local -Wno-maybe-uninitialized -Wno-restrict)
elseif(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  target_compile_options(oxle_warnings INTERFACE -Wshadow-uncaptured-local)
endif()
if(OXLE_WERROR)
  target_compile_options(oxle_warnings INTERFACE -Werror)
endif()

# Unity builds: each library compiles its sources in batches, several .cpp
# files to one translation unit, so the headers they share are parsed once a
# batch rather than once a file. A source that must stay alone is marked
# SKIP_UNITY_BUILD_INCLUSION in its folder's CMakeLists, with the reason.
option(OXLE_UNITY "Compile each library's sources in batches (unity build)" OFF)
set(OXLE_UNITY_BATCH_SIZE 8 CACHE STRING "Sources a library compiles in one unity batch")

# oxle_library(NAME SOURCES ... [DEPS ...] [PRIVATE_DEPS ...] [HEADERS ...]
#              [HEADERS_AS PATH]): one static library of an area. DEPS lists
# exactly the areas and libraries that it and its users may use,
# PRIVATE_DEPS those only its own sources use.
#
# Every library has an include root of its own in the build folder,
# include/NAME, holding links to its own headers and nothing else, under the
# path they are included as: the folder's path below src/ ("canvas/path.h"
# for src/canvas/path.h), or PATH. A library's sources and whoever links it
# see that root and the roots of what it links, never src/ itself, so an
# include from an area it does not link fails to compile.
#
# A library alone in its folder owns every header there. Where libraries
# share a folder, the first one made there owns the folder's headers but for
# those a later one names with HEADERS (file names in the folder); a later
# one without HEADERS has no headers of its own and its users see those of
# what it links.
function(oxle_library name)
  cmake_parse_arguments(ARG "" "HEADERS_AS" "SOURCES;DEPS;PRIVATE_DEPS;HEADERS" ${ARGN})
  get_directory_property(owner OXLE_HEADERS_OWNER)
  if(ARG_SOURCES)
    add_library(${name} STATIC ${ARG_SOURCES})
    set(scope PUBLIC)
    if(OXLE_UNITY)
      set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH
        UNITY_BUILD_BATCH_SIZE ${OXLE_UNITY_BATCH_SIZE})
    endif()
  else()
    # Without SOURCES a library is headers only: an interface that users
    # compile against while what implements it lives in another library of
    # the folder, so it is never the folder's first one.
    if(NOT owner OR NOT ARG_HEADERS OR ARG_PRIVATE_DEPS)
      message(FATAL_ERROR "${name}: a library of headers only comes after the folder's first library and names its HEADERS")
    endif()
    add_library(${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  if(NOT ARG_HEADERS_AS)
    file(RELATIVE_PATH ARG_HEADERS_AS ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  set(root ${CMAKE_BINARY_DIR}/include/${name})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root})
  target_include_directories(${name} ${scope} ${root})
  set_target_properties(${name} PROPERTIES OXLE_INCLUDE_ROOT ${root})
  if(NOT owner)
    if(ARG_HEADERS)
      message(FATAL_ERROR "${name}: the first library of a folder owns its headers; HEADERS is for the later ones")
    endif()
    set_directory_properties(PROPERTIES OXLE_HEADERS_OWNER ${name})
    # Filled once the folder's CMakeLists is done, when every later library
    # there has named its headers.
    cmake_language(EVAL CODE
      "cmake_language(DEFER CALL oxle_fill_owner_root [[${root}]] [[${ARG_HEADERS_AS}]])")
  endif()
  foreach(header IN LISTS ARG_HEADERS)
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${header})
      message(FATAL_ERROR "${name}: no header ${header} in ${CMAKE_CURRENT_SOURCE_DIR}")
    endif()
    get_directory_property(named OXLE_NAMED_HEADERS)
    if(header IN_LIST named)
      message(FATAL_ERROR "${name}: ${header} is named by another library of the folder")
    endif()
    set_property(DIRECTORY APPEND PROPERTY OXLE_NAMED_HEADERS ${header})
    oxle_link_into_root(${root} ${ARG_HEADERS_AS}/${header} ${CMAKE_CURRENT_SOURCE_DIR}/${header})
  endforeach()
  if(ARG_SOURCES)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE oxle_warnings ${ARG_PRIVATE_DEPS})
  else()
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# The root of a folder's first library: the whole folder, or, when later
# libraries there named headers of their own, each of the other headers.
# A folder whose subfolders are libraries of their own (src/render/text/ below
# src/render/) lends its first library only its own headers, never those
# subfolders, so they stay walled.
function(oxle_fill_owner_root root path)
  get_directory_property(named OXLE_NAMED_HEADERS)
  file(GLOB libraries LIST_DIRECTORIES false RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
    ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  if(NOT named AND NOT libraries)
    oxle_link_into_root(${root} ${path} ${CMAKE_CURRENT_SOURCE_DIR})
    return()
  endif()
  file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(named)
    list(REMOVE_ITEM headers ${named})
  endif()
  foreach(header IN LISTS headers)
    oxle_link_into_root(${root} ${path}/${header} ${CMAKE_CURRENT_SOURCE_DIR}/${header})
  endforeach()
  file(GLOB entries LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(entry IN LISTS entries)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${entry} AND NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${entry}/CMakeLists.txt)
      oxle_link_into_root(${root} ${path}/${entry} ${CMAKE_CURRENT_SOURCE_DIR}/${entry})
    endif()
  endforeach()
endfunction()

# oxle_expose_header(NAME PATH): the header src/PATH, outside the library's
# folder, becomes includable as PATH by the library NAME and its users.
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
