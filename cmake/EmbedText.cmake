# Embeds a text file in the program as a function returning std::string_view.
#
# oxle_embed_text(OUT_VAR INPUT file FUNCTION qualified::name HEADER header.h)
# writes a source into the build folder at build time and sets OUT_VAR to its
# path; add that path to a target's sources. The source is never committed.
# Run with cmake -P, this file writes that source.

if(CMAKE_SCRIPT_MODE_FILE)
  file(READ "${INPUT}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
  string(REGEX MATCH "^(.*)::([^:]+)$" _ "${FUNCTION}")
  set(ns "${CMAKE_MATCH_1}")
  set(fn "${CMAKE_MATCH_2}")
  file(WRITE "${OUTPUT}.tmp"
    "// Generated at build time from ${INPUT}; not part of the source tree.\n"
    "#include \"${HEADER}\"\n\n"
    "namespace ${ns} {\nnamespace {\nconst unsigned char kData[${size} + 1] = {\n${bytes}0};\n}  // namespace\n\n"
    "std::string_view ${fn}() { return {reinterpret_cast<const char*>(kData), ${size}}; }\n\n"
    "}  // namespace ${ns}\n")
  file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
  return()
endif()

set(OXLE_EMBED_TEXT_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(oxle_embed_text out_var)
  cmake_parse_arguments(ARG "" "INPUT;FUNCTION;HEADER" "" ${ARGN})
  get_filename_component(base ${ARG_INPUT} NAME_WE)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/embedded_${base}.cpp)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${ARG_INPUT} -DOUTPUT=${output} -DFUNCTION=${ARG_FUNCTION}
            -DHEADER=${ARG_HEADER} -P ${OXLE_EMBED_TEXT_SCRIPT}
    DEPENDS ${ARG_INPUT} ${OXLE_EMBED_TEXT_SCRIPT}
    COMMENT "Embedding ${ARG_INPUT}"
    VERBATIM)
  set(${out_var} ${output} PARENT_SCOPE)
endfunction()
