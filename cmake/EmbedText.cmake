# Embeds a UTF-8 text file as a constant at configure time.
#
#   talvane_embed_text(OUTPUT <generated .h> INPUT <file> NAME <qualified::kName>)
#
# writes a header that defines `inline constexpr std::string_view kName` holding the file's text
# as a raw string literal, and reconfigures whenever the input changes. The text must not contain
# the literal's closing delimiter )talvane_text" (checked).

function(talvane_embed_text)
  cmake_parse_arguments(ARG "" "OUTPUT;INPUT;NAME" "" ${ARGN})
  file(READ "${ARG_INPUT}" text)
  string(FIND "${text}" ")talvane_text\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${ARG_INPUT} contains the raw-string delimiter )talvane_text\"")
  endif()
  string(REGEX MATCH "^(.*)::([^:]+)$" qualified "${ARG_NAME}")
  if(NOT qualified)
    message(FATAL_ERROR "talvane_embed_text: NAME must be namespace-qualified")
  endif()
  get_filename_component(input_name "${ARG_INPUT}" NAME)
  set(header "// Generated at configure time from ${input_name}; do not edit.
#pragma once

#include <string_view>

namespace ${CMAKE_MATCH_1} {

inline constexpr std::string_view ${CMAKE_MATCH_2} = R\"talvane_text(${text})talvane_text\";

}  // namespace ${CMAKE_MATCH_1}
")
  file(WRITE "${ARG_OUTPUT}.tmp" "${header}")
  file(COPY_FILE "${ARG_OUTPUT}.tmp" "${ARG_OUTPUT}" ONLY_IF_DIFFERENT)
  file(REMOVE "${ARG_OUTPUT}.tmp")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${ARG_INPUT}")
endfunction()
