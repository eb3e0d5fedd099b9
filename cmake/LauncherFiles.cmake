# The launcher files: the thirteen files that the shell serves from its local origin.
#
# Contract, for whoever builds the file table:
#
#   target   talvane_launcher_files
#            Produces every generated launcher file. Depend on it (add_dependencies) before
#            reading any of the files below.
#
#   list     TALVANE_LAUNCHER_FILES
#            Set both as a variable in the top-level scope (so every subdirectory sees it) and as
#            the GLOBAL property of the same name:
#              get_property(files GLOBAL PROPERTY TALVANE_LAUNCHER_FILES)
#            Exactly thirteen entries "<served path>=<absolute file path>", served path first,
#            e.g. "/taskbar/mic.svg=/src/assets/taskbar/mic.svg". The file is either a source in
#            assets/ or a file generated under <build>/launcher/. Nothing else in assets/ is served
#            (the .in templates and Geist-OFL.txt stay in the repository).
#
# What is generated, and from what:
#   index.html, bootstrap.js   assets/*.in with the two official hosts of TalvaneSettings.cmake
#                              (configure time, so a changed host rewrites them);
#   logo.png                   icons/app-icon.svg at 512 x 512 RGBA (rsvg-convert);
#   talvane-icon-512.png,      copies of logo.png;
#   mevoke-icon-512.png
#   Geist.woff2                the variable Geist Sans of the npm package geist, pinned by version
#                              and SHA-512, subset by cmake/launcher_font.py (fontTools). The
#                              package tarball stays in <build>/launcher/npm/, so only the first
#                              build of a tree needs the npm registry;
#   taskbar/LICENSE            Debian's Apache License 2.0 text with CR LF line ends.
# A file that cannot be produced fails the build.
#
# This file also runs in script mode (cmake -P) to write the CR LF licence:
#   cmake -DINPUT=<text file> -DOUTPUT=<file> -P LauncherFiles.cmake

if(CMAKE_SCRIPT_MODE_FILE)
  file(READ "${INPUT}" text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE "${OUTPUT}.tmp" "${text}")
  file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
  return()
endif()

set(TALVANE_GEIST_NPM_VERSION "1.7.2")  # carries Geist 1.800
set(TALVANE_GEIST_NPM_SHA512
    "1aee650c56b7a4b472a019413dfd102051d5756027a5ca3b7d2d5b266e358f22cf16882e0608ae6ec794376a0b5cc82a67bbb10310e85dc1cc84263f7ce4d382")
set(TALVANE_APACHE_LICENSE_FILE "/usr/share/common-licenses/Apache-2.0"
    CACHE FILEPATH "Apache License 2.0 text served beside the voice icons (Debian package base-files)")

find_program(TALVANE_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(TALVANE_NPM npm)
if(NOT TALVANE_NPM)
  message(FATAL_ERROR "npm not found: it fetches the launcher font (NodeSource's nodejs carries it; "
                      "with Debian's nodejs, install the Debian package npm)")
endif()

# fontTools and brotli come from Debian (python3-fonttools, python3-brotli), so they belong to the
# system interpreter, which need not be the first python3 on PATH.
if(NOT TALVANE_FONTTOOLS_PYTHON)
  find_program(_talvane_path_python3 python3)
  foreach(candidate IN ITEMS "${_talvane_path_python3}" /usr/bin/python3)
    if(candidate)
      execute_process(COMMAND "${candidate}" -c "import fontTools.subset, brotli"
                      RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
      if(status EQUAL 0)
        set(TALVANE_FONTTOOLS_PYTHON "${candidate}" CACHE FILEPATH
            "Python interpreter with fontTools and brotli, for the launcher font")
        break()
      endif()
    endif()
  endforeach()
  if(NOT TALVANE_FONTTOOLS_PYTHON)
    message(FATAL_ERROR "No python3 with fontTools and brotli found "
                        "(Debian packages python3-fonttools and python3-brotli)")
  endif()
endif()
if(NOT EXISTS "${TALVANE_APACHE_LICENSE_FILE}")
  message(FATAL_ERROR "${TALVANE_APACHE_LICENSE_FILE} not found (Debian package base-files)")
endif()

set(launcher_source_dir "${PROJECT_SOURCE_DIR}/assets")
set(launcher_output_dir "${PROJECT_BINARY_DIR}/launcher")
set(launcher_npm_dir "${launcher_output_dir}/npm")

configure_file("${launcher_source_dir}/index.html.in" "${launcher_output_dir}/index.html" @ONLY)
configure_file("${launcher_source_dir}/bootstrap.js.in" "${launcher_output_dir}/bootstrap.js" @ONLY)

add_custom_command(
  OUTPUT "${launcher_output_dir}/logo.png"
  COMMAND "${TALVANE_RSVG_CONVERT}" --width 512 --height 512 --format png
          --output "${launcher_output_dir}/logo.png" "${PROJECT_SOURCE_DIR}/icons/app-icon.svg"
  DEPENDS "${PROJECT_SOURCE_DIR}/icons/app-icon.svg"
  COMMENT "Rendering the launcher logo at 512 pixels"
  VERBATIM)
foreach(name IN ITEMS talvane-icon-512.png mevoke-icon-512.png)
  add_custom_command(
    OUTPUT "${launcher_output_dir}/${name}"
    COMMAND "${CMAKE_COMMAND}" -E copy "${launcher_output_dir}/logo.png" "${launcher_output_dir}/${name}"
    DEPENDS "${launcher_output_dir}/logo.png"
    VERBATIM)
endforeach()

set(geist_tarball "${launcher_npm_dir}/geist-${TALVANE_GEIST_NPM_VERSION}.tgz")
add_custom_command(
  OUTPUT "${geist_tarball}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${launcher_npm_dir}"
  COMMAND "${TALVANE_NPM}" pack "geist@${TALVANE_GEIST_NPM_VERSION}"
          --pack-destination "${launcher_npm_dir}" --prefer-offline --silent
  WORKING_DIRECTORY "${launcher_output_dir}"
  COMMENT "Fetching the Geist font package ${TALVANE_GEIST_NPM_VERSION} from npm"
  VERBATIM)
add_custom_command(
  OUTPUT "${launcher_output_dir}/Geist.woff2"
  COMMAND "${TALVANE_FONTTOOLS_PYTHON}" "${PROJECT_SOURCE_DIR}/cmake/launcher_font.py"
          "${geist_tarball}" "${TALVANE_GEIST_NPM_SHA512}"
          "${launcher_source_dir}/Geist-OFL.txt" "${launcher_output_dir}/Geist.woff2"
  DEPENDS "${geist_tarball}" "${PROJECT_SOURCE_DIR}/cmake/launcher_font.py"
          "${launcher_source_dir}/Geist-OFL.txt"
  COMMENT "Subsetting Geist.woff2"
  VERBATIM)

add_custom_command(
  OUTPUT "${launcher_output_dir}/taskbar/LICENSE"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${launcher_output_dir}/taskbar"
  COMMAND "${CMAKE_COMMAND}" "-DINPUT=${TALVANE_APACHE_LICENSE_FILE}"
          "-DOUTPUT=${launcher_output_dir}/taskbar/LICENSE" -P "${CMAKE_CURRENT_LIST_FILE}"
  DEPENDS "${TALVANE_APACHE_LICENSE_FILE}" "${CMAKE_CURRENT_LIST_FILE}"
  COMMENT "Writing the voice icons' licence with CR LF line ends"
  VERBATIM)

set(TALVANE_LAUNCHER_FILES
  "/index.html=${launcher_output_dir}/index.html"
  "/style.css=${launcher_source_dir}/style.css"
  "/bootstrap.js=${launcher_output_dir}/bootstrap.js"
  "/logo.png=${launcher_output_dir}/logo.png"
  "/Geist.woff2=${launcher_output_dir}/Geist.woff2"
  "/talvane-icon-512.png=${launcher_output_dir}/talvane-icon-512.png"
  "/mevoke-icon-512.png=${launcher_output_dir}/mevoke-icon-512.png"
  "/taskbar/mic.svg=${launcher_source_dir}/taskbar/mic.svg"
  "/taskbar/mic-off.svg=${launcher_source_dir}/taskbar/mic-off.svg"
  "/taskbar/headphones.svg=${launcher_source_dir}/taskbar/headphones.svg"
  "/taskbar/deafen.svg=${launcher_source_dir}/taskbar/deafen.svg"
  "/taskbar/leave.svg=${launcher_source_dir}/taskbar/leave.svg"
  "/taskbar/LICENSE=${launcher_output_dir}/taskbar/LICENSE")
set_property(GLOBAL PROPERTY TALVANE_LAUNCHER_FILES "${TALVANE_LAUNCHER_FILES}")

set(launcher_files "")
foreach(entry IN LISTS TALVANE_LAUNCHER_FILES)
  string(REGEX REPLACE "^[^=]*=" "" file "${entry}")
  list(APPEND launcher_files "${file}")
endforeach()
add_custom_target(talvane_launcher_files ALL
  DEPENDS ${launcher_files}
  SOURCES "${launcher_source_dir}/index.html.in" "${launcher_source_dir}/bootstrap.js.in")

unset(launcher_files)
unset(launcher_source_dir)
unset(launcher_output_dir)
unset(launcher_npm_dir)
unset(geist_tarball)
