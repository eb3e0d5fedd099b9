# Build options shared by every target of the project.

option(TALVANE_BUILD_TESTS "Build the test suites" ON)
option(TALVANE_BUILD_BENCH "Build the benchmarks" ON)
set(TALVANE_SANITIZE "" CACHE STRING "Sanitizer build: empty, 'address' (ASan+UBSan) or 'thread' (TSan)")
set_property(CACHE TALVANE_SANITIZE PROPERTY STRINGS "" address thread)

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
  set(CMAKE_CXX_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
endif()

if(TALVANE_SANITIZE STREQUAL "address")
  # -O1 keeps the instrumented tests and program fast enough for their real-time checks (a shared
  # screen's frame rate) while keeping the stacks readable.
  # GCC 12 warns of "maybe uninitialized" members inside libstdc++ (std::function in std::regex)
  # once ASan instruments -O1 code: a known false warning of that pairing, so not an error here.
  # No vptr check: GLib's pkg-config links the program with --export-dynamic, so the program's
  # instrumented copies of libstdc++'s inline functions stand in for WebKit's own, and WebKit is
  # built without RTTI: the check stopped the program on shared_ptr's release inside
  # JavaScriptCore (a JSC VM freed on the UI thread).
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=vptr -fno-sanitize-recover=all
                      -fno-omit-frame-pointer -O1 -Wno-maybe-uninitialized)
  add_link_options(-fsanitize=address,undefined)
elseif(TALVANE_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT TALVANE_SANITIZE STREQUAL "")
  message(FATAL_ERROR "TALVANE_SANITIZE must be empty, 'address' or 'thread'")
endif()

# Our own code builds warning-free; third-party headers come in as SYSTEM includes.
function(talvane_strict target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# A static library of one feature folder, which sees only the folders its layer may include
# (Layers.cmake). Usage:
#   talvane_library(NAME talvane_url SOURCES a.cpp b.cpp DEPS ...)
function(talvane_library)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${ARG_NAME} STATIC ${ARG_SOURCES})
  talvane_layer_includes(${ARG_NAME} PUBLIC)
  target_link_libraries(${ARG_NAME} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  talvane_strict(${ARG_NAME})
endfunction()
