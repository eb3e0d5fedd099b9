# Whether HEADER is visible through the layer include root ROOT (cmake/Layers.cmake), as EXPECT
# says: "hidden" preprocesses `#include "HEADER"` and needs the compiler's "No such file" failure;
# "visible" asks __has_include, so that the header's own includes need not resolve here.
#   cmake -DCOMPILER=c++ -DROOT=build/layers/updates -DHEADER=updates/curl/curl_transport.h
#         -DEXPECT=hidden -DWORK=dir -P layer_include_probe.cmake
foreach(name COMPILER ROOT HEADER EXPECT WORK)
  if(NOT DEFINED ${name})
    message(FATAL_ERROR "layer_include_probe.cmake needs -D${name}=")
  endif()
endforeach()
if(NOT IS_DIRECTORY "${ROOT}/src")
  message(FATAL_ERROR "no layer include root at ${ROOT}")
endif()

string(MAKE_C_IDENTIFIER "${HEADER}" probe_name)
set(probe "${WORK}/${probe_name}_${EXPECT}.cpp")
if(EXPECT STREQUAL "hidden")
  file(WRITE "${probe}" "#include \"${HEADER}\"\n")
elseif(EXPECT STREQUAL "visible")
  file(WRITE "${probe}" "#if !__has_include(\"${HEADER}\")\n#error ${HEADER} is not visible\n#endif\n")
else()
  message(FATAL_ERROR "EXPECT must be hidden or visible, not ${EXPECT}")
endif()
execute_process(
  COMMAND "${COMPILER}" -E -P "-I${ROOT}/src" "-I${ROOT}/gen" "${probe}"
  RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)

if(EXPECT STREQUAL "visible" AND NOT status EQUAL 0)
  message(FATAL_ERROR "${HEADER} is not visible through ${ROOT}:\n${errors}")
endif()
if(EXPECT STREQUAL "hidden")
  if(status EQUAL 0)
    message(FATAL_ERROR "${HEADER} is visible through ${ROOT}, and should not be")
  endif()
  string(FIND "${errors}" "${HEADER}: No such file or directory" missing)
  if(missing EQUAL -1)
    message(FATAL_ERROR "including ${HEADER} through ${ROOT} failed otherwise than by not finding it:\n${errors}")
  endif()
endif()
