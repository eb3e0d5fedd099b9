# The two official hosts as the program trusts them: a DNS name the web engine and the URL rules
# read as a domain, never an address. A host they would read otherwise builds, and then the
# program cannot make its context at start and says no more than that, so configuration refuses
# it here and says why.
#
#   talvane_official_host_problem(HOST OUT): OUT is empty for a good host, else why it is not one.
#   talvane_check_official_hosts(): configuration fails unless TALVANE_SITE_A_HOST and
#     TALVANE_SITE_B_HOST are good and differ, naming the setting at fault.
# Also run as a script (tests/context), with the two settings given as -D.

function(talvane_official_host_problem host out)
  string(LENGTH "${host}" length)
  if(length EQUAL 0)
    set(${out} "it is empty" PARENT_SCOPE)
  elseif(NOT host MATCHES "^[a-z0-9.-]+$")
    # Upper case too: the program compares hosts as the URL parser writes them, in lower case.
    set(${out} "it may hold only lower-case ASCII letters, digits, hyphens and dots" PARENT_SCOPE)
  elseif(length GREATER 253)
    set(${out} "it has ${length} characters, more than the 253 of a DNS name" PARENT_SCOPE)
  elseif(host MATCHES "^\\.|\\.\\.|\\.$")
    set(${out} "it has an empty label" PARENT_SCOPE)
  elseif(host STREQUAL "localhost" OR host MATCHES "\\.localhost$")
    set(${out} "it names this machine (localhost), not a site" PARENT_SCOPE)
  # The URL rules read a host whose last label is a number (decimal, or 0x and hexadecimal) as an
  # IPv4 address, or refuse it when no address comes out (999999999999).
  elseif(host MATCHES "(^|\\.)([0-9]+|0x[0-9a-f]*)$")
    set(${out} "its last label is a number, so it is read as an IP address" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
    string(REPLACE "." ";" labels "${host}")
    foreach(label IN LISTS labels)
      string(LENGTH "${label}" label_length)
      if(label_length GREATER 63)
        set(${out} "its label '${label}' has ${label_length} characters, more than the 63 of a DNS label"
            PARENT_SCOPE)
        return()
      endif()
      if(label MATCHES "^-|-$")
        set(${out} "its label '${label}' begins or ends with a hyphen" PARENT_SCOPE)
        return()
      endif()
    endforeach()
  endif()
endfunction()

function(talvane_check_official_hosts)
  foreach(setting IN ITEMS TALVANE_SITE_A_HOST TALVANE_SITE_B_HOST)
    talvane_official_host_problem("${${setting}}" problem)
    if(problem)
      message(FATAL_ERROR "${setting} '${${setting}}' is not a host name for an official site: ${problem}")
    endif()
  endforeach()
  if(TALVANE_SITE_A_HOST STREQUAL TALVANE_SITE_B_HOST)
    message(FATAL_ERROR "TALVANE_SITE_A_HOST and TALVANE_SITE_B_HOST are both '${TALVANE_SITE_A_HOST}': "
                        "the two official hosts must differ")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  talvane_check_official_hosts()
endif()
