# Embeds a file's bytes into the program at build time.
#
#   talvane_embed_file(OUTPUT <generated .cpp> INPUT <file> FUNCTION <qualified::name>
#                      [INCLUDE <header that declares the function>])
#
# generates a .cpp that defines
#   std::span<const std::uint8_t> <qualified::name>() noexcept
# returning the file's bytes, and regenerates it whenever the input changes (the input may itself
# be produced by a custom command). Add OUTPUT to a target's sources.
#
# The same file runs in script mode (cmake -P) to do the generation itself.

if(CMAKE_SCRIPT_MODE_FILE)
  file(READ "${INPUT}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  # 16 bytes a line; every byte becomes "0xNN,".
  string(REGEX REPLACE "([0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f])"
         "\\1\n" hex "${hex}")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  if(size EQUAL 0)
    set(bytes "0")  # a C++ array cannot be empty; the span below still has size 0
  endif()
  string(REGEX MATCH "^(.*)::([^:]+)$" qualified "${FUNCTION}")
  if(qualified)
    set(namespace "${CMAKE_MATCH_1}")
    set(name "${CMAKE_MATCH_2}")
  else()
    set(namespace "")
    set(name "${FUNCTION}")
  endif()
  set(include_line "")
  if(INCLUDE)
    set(include_line "#include \"${INCLUDE}\"\n")
  endif()
  get_filename_component(input_name "${INPUT}" NAME)
  set(text "// Generated at build time from ${input_name}; do not edit.\n${include_line}
#include <cstddef>
#include <cstdint>
#include <span>

namespace ${namespace} {
namespace {
alignas(16) const std::uint8_t kBytes[] = {
${bytes}
};
}  // namespace

std::span<const std::uint8_t> ${name}() noexcept { return {kBytes, std::size_t{${size}}}; }

}  // namespace ${namespace}
")
  file(WRITE "${OUTPUT}.tmp" "${text}")
  file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
  file(REMOVE "${OUTPUT}.tmp")
  return()
endif()

set(TALVANE_EMBED_FILE_SCRIPT "${CMAKE_CURRENT_LIST_FILE}")

function(talvane_embed_file)
  cmake_parse_arguments(ARG "" "OUTPUT;INPUT;FUNCTION;INCLUDE" "" ${ARGN})
  if(NOT ARG_OUTPUT OR NOT ARG_INPUT OR NOT ARG_FUNCTION)
    message(FATAL_ERROR "talvane_embed_file needs OUTPUT, INPUT and FUNCTION")
  endif()
  if(NOT ARG_FUNCTION MATCHES "^([A-Za-z_][A-Za-z0-9_]*::)+[A-Za-z_][A-Za-z0-9_]*$")
    message(FATAL_ERROR "talvane_embed_file: FUNCTION must be a namespace-qualified name")
  endif()
  get_filename_component(input_name "${ARG_INPUT}" NAME)
  add_custom_command(
    OUTPUT "${ARG_OUTPUT}"
    COMMAND "${CMAKE_COMMAND}"
            "-DINPUT=${ARG_INPUT}" "-DOUTPUT=${ARG_OUTPUT}"
            "-DFUNCTION=${ARG_FUNCTION}" "-DINCLUDE=${ARG_INCLUDE}"
            -P "${TALVANE_EMBED_FILE_SCRIPT}"
    DEPENDS "${ARG_INPUT}" "${TALVANE_EMBED_FILE_SCRIPT}"
    COMMENT "Embedding ${input_name}"
    VERBATIM)
endfunction()
