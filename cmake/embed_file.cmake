# Turns a file into a C++ byte array at build time (MSVC caps one string literal at 16,380 bytes).
# Included: defines embed_file(). Run with `cmake -P`: writes the generated source.
#
# embed_file(OUTPUT <cpp> INPUT <file> NAMESPACE <ns> SYMBOL <name>) adds a build step that writes
# <cpp> defining `extern const unsigned char <ns>::<name>[]` and `extern const std::size_t
# <ns>::<name>_size`, regenerated whenever <file> changes. Add <cpp> to a target's sources.

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  foreach(var INPUT OUTPUT NAMESPACE SYMBOL)
    if(NOT DEFINED ${var})
      message(FATAL_ERROR "embed_file: -D${var}= is required")
    endif()
  endforeach()
  file(READ "${INPUT}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  if(size EQUAL 0)
    # A zero-length array is ill-formed C++; an empty resource is a mistake anyway.
    message(FATAL_ERROR "embed_file: ${INPUT} is empty")
  endif()
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n" bytes "${bytes}")
  get_filename_component(input_name "${INPUT}" NAME)
  file(WRITE "${OUTPUT}.tmp"
    "// Generated at build time from ${input_name}; edit that file instead.\n"
    "#include <cstddef>\n\n"
    "namespace ${NAMESPACE} {\n\n"
    "extern const unsigned char ${SYMBOL}[] = {\n${bytes}\n};\n"
    "extern const std::size_t ${SYMBOL}_size = ${size};\n\n"
    "}  // namespace ${NAMESPACE}\n")
  # Rewriting an identical file would only trigger needless recompiles.
  file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
  file(REMOVE "${OUTPUT}.tmp")
  return()
endif()

set(_embed_file_script "${CMAKE_CURRENT_LIST_FILE}")

function(embed_file)
  cmake_parse_arguments(arg "" "OUTPUT;INPUT;NAMESPACE;SYMBOL" "" ${ARGN})
  add_custom_command(
    OUTPUT "${arg_OUTPUT}"
    COMMAND "${CMAKE_COMMAND}"
      "-DINPUT=${arg_INPUT}" "-DOUTPUT=${arg_OUTPUT}"
      "-DNAMESPACE=${arg_NAMESPACE}" "-DSYMBOL=${arg_SYMBOL}"
      -P "${_embed_file_script}"
    DEPENDS "${arg_INPUT}" "${_embed_file_script}"
    COMMENT "Embedding ${arg_INPUT}"
    VERBATIM)
endfunction()
