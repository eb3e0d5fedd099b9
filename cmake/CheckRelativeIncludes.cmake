# Fails on any `#include "..` under src/: a path that climbs out of its folder would reach past the
# layer include roots (cmake/Layers.cmake) and so past the layer check. Included by Layers.cmake at
# configuration, and run as a test (cmake -DTALVANE_SOURCE_DIR=... -P) so that an edit made since
# the last configuration is caught too.
function(talvane_check_relative_includes source_dir)
  file(GLOB_RECURSE files "${source_dir}/src/*.h" "${source_dir}/src/*.cpp" "${source_dir}/src/*.c"
       "${source_dir}/src/*.in")
  set(found "")
  foreach(file ${files})
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][.][.]")
    if(lines)
      file(RELATIVE_PATH rel "${source_dir}" "${file}")
      foreach(line ${lines})
        string(STRIP "${line}" line)
        string(APPEND found "\n  ${rel}: ${line}")
      endforeach()
    endif()
  endforeach()
  if(found)
    message(FATAL_ERROR "An include climbs out of its folder and past the layer check; include "
                        "by the folder's name instead (cmake/Layers.cmake):${found}")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND TALVANE_SOURCE_DIR)
  talvane_check_relative_includes("${TALVANE_SOURCE_DIR}")
endif()
