# The configuration's check of the two official hosts (cmake/OfficialHosts.cmake), run as the
# build runs it, once a case: a bad host fails naming its setting and why, a good one passes.
#   cmake -DTALVANE_SOURCE_DIR=... -P official_hosts_test.cmake

cmake_minimum_required(VERSION 3.20)
set(check "${TALVANE_SOURCE_DIR}/cmake/OfficialHosts.cmake")
string(REPEAT "a" 63 label63)
string(REPEAT "a" 64 label64)
string(REPEAT "b" 61 label61)
set(host253 "${label63}.${label63}.${label63}.${label61}")
set(host263 "${label63}.${label63}.${label63}.${label63}.example")
set(good_b "web.mevoke.example")

# Each case: "SITE_A_HOST|SITE_B_HOST|what standard error must hold", nothing for a good pair.
set(cases
  "999999999999|${good_b}|TALVANE_SITE_A_HOST '999999999999' is not a host name for an official site: its last label is a number"
  "127.0.0.1|${good_b}|TALVANE_SITE_A_HOST '127.0.0.1' is not a host name for an official site: its last label is a number"
  "app.example|10.0.0.0x1f|TALVANE_SITE_B_HOST '10.0.0.0x1f' is not a host name for an official site: its last label is a number"
  "app.example|0x|TALVANE_SITE_B_HOST '0x' is not a host name for an official site: its last label is a number"
  "a..b.example|${good_b}|TALVANE_SITE_A_HOST 'a..b.example' is not a host name for an official site: it has an empty label"
  ".example|${good_b}|it has an empty label"
  "app.example.|${good_b}|it has an empty label"
  "${host263}|${good_b}|TALVANE_SITE_A_HOST '${host263}' is not a host name for an official site: it has 263 characters, more than the 253 of a DNS name"
  "${label64}.example|${good_b}|its label '${label64}' has 64 characters, more than the 63 of a DNS label"
  "localhost|${good_b}|TALVANE_SITE_A_HOST 'localhost' is not a host name for an official site: it names this machine (localhost)"
  "app.example|chat.localhost|TALVANE_SITE_B_HOST 'chat.localhost' is not a host name for an official site: it names this machine"
  "-app.example|${good_b}|its label '-app' begins or ends with a hyphen"
  "app.example-|${good_b}|its label 'example-' begins or ends with a hyphen"
  "App.example|${good_b}|it may hold only lower-case ASCII letters, digits, hyphens and dots"
  "app_1.example|${good_b}|it may hold only lower-case ASCII letters, digits, hyphens and dots"
  "[::1]|${good_b}|it may hold only lower-case ASCII letters, digits, hyphens and dots"
  "|${good_b}|TALVANE_SITE_A_HOST '' is not a host name for an official site: it is empty"
  "${good_b}|${good_b}|the two official hosts must differ"
  "app.mevoke.example|${good_b}|"
  "${host253}|${good_b}|"
  "${label63}.example|${good_b}|"
  "xn--bcher-kva.example|1password.example|"
  "chat|a-b.c0x1.example|")

set(failures 0)
foreach(entry IN LISTS cases)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 site_a)
  list(GET parts 1 site_b)
  list(GET parts 2 expected)
  execute_process(
    COMMAND "${CMAKE_COMMAND}" "-DTALVANE_SITE_A_HOST=${site_a}" "-DTALVANE_SITE_B_HOST=${site_b}" -P "${check}"
    RESULT_VARIABLE status ERROR_VARIABLE said OUTPUT_QUIET)
  # CMake wraps long messages over lines; the text is compared with its white space joined.
  string(REGEX REPLACE "[ \t\r\n]+" " " said "${said}")
  if(expected STREQUAL "")
    if(NOT status EQUAL 0)
      message(SEND_ERROR "'${site_a}' and '${site_b}' were refused: ${said}")
      math(EXPR failures "${failures} + 1")
    endif()
  else()
    string(FIND "${said}" "${expected}" at)
    if(status EQUAL 0 OR at EQUAL -1)
      message(SEND_ERROR "'${site_a}' and '${site_b}': status ${status}, expected \"${expected}\" in: ${said}")
      math(EXPR failures "${failures} + 1")
    endif()
  endif()
endforeach()
list(LENGTH cases count)
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${count} cases failed")
endif()
message(STATUS "${count} cases")
