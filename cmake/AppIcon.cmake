# Renders the application icon from its SVG source at build time (rsvg-convert) into the build
# tree: the bundle's 32x32.png, 128x128.png and 128x128@2x.png, and icon.ico with six PNG frames
# (16, 24, 32, 48, 64 and 256 pixels), packed by cmake/pack_ico.py.
#
#   talvane_render_app_icon(SVG <file.svg> OUTPUT_DIR <dir> TARGET <name> ICO_VARIABLE <var>
#                           [THEME_DIR <dir> THEME_NAME <icon name>])
#
# adds the target <name> (built by default) and sets <var> to the path of icon.ico. With THEME_DIR,
# it also lays out the icon as an icon theme holds it (hicolor's layout: <size>x<size>/apps/ for
# every rendered size, scalable/apps/ for the SVG), under THEME_NAME, ready to install or copy.

find_program(TALVANE_RSVG_CONVERT rsvg-convert REQUIRED)
find_package(Python3 COMPONENTS Interpreter REQUIRED)

function(talvane_render_app_icon)
  cmake_parse_arguments(ARG "" "SVG;OUTPUT_DIR;TARGET;ICO_VARIABLE;THEME_DIR;THEME_NAME" "" ${ARGN})
  set(frame_sizes 16 24 32 48 64 256)
  set(rendered_sizes 16 24 32 48 64 128 256)
  set(outputs "")
  set(frames "")
  foreach(size IN LISTS rendered_sizes)
    set(png "${ARG_OUTPUT_DIR}/frame-${size}.png")
    add_custom_command(
      OUTPUT "${png}"
      COMMAND "${CMAKE_COMMAND}" -E make_directory "${ARG_OUTPUT_DIR}"
      COMMAND "${TALVANE_RSVG_CONVERT}" --width ${size} --height ${size} --format png
              --output "${png}" "${ARG_SVG}"
      DEPENDS "${ARG_SVG}"
      COMMENT "Rendering the application icon at ${size} pixels"
      VERBATIM)
    list(APPEND outputs "${png}")
    if(size IN_LIST frame_sizes)
      list(APPEND frames "${png}")
    endif()
  endforeach()

  # The bundle's names for three of the sizes.
  foreach(pair IN ITEMS "32:32x32.png" "128:128x128.png" "256:128x128@2x.png")
    string(REPLACE ":" ";" pair "${pair}")
    list(GET pair 0 size)
    list(GET pair 1 name)
    add_custom_command(
      OUTPUT "${ARG_OUTPUT_DIR}/${name}"
      COMMAND "${CMAKE_COMMAND}" -E copy "${ARG_OUTPUT_DIR}/frame-${size}.png" "${ARG_OUTPUT_DIR}/${name}"
      DEPENDS "${ARG_OUTPUT_DIR}/frame-${size}.png"
      VERBATIM)
    list(APPEND outputs "${ARG_OUTPUT_DIR}/${name}")
  endforeach()

  set(ico "${ARG_OUTPUT_DIR}/icon.ico")
  set(packer "${PROJECT_SOURCE_DIR}/cmake/pack_ico.py")
  add_custom_command(
    OUTPUT "${ico}"
    COMMAND "${Python3_EXECUTABLE}" "${packer}" "${ico}" ${frames}
    DEPENDS ${frames} "${packer}"
    COMMENT "Packing icon.ico"
    VERBATIM)
  list(APPEND outputs "${ico}")

  if(ARG_THEME_DIR)
    set(themed "")
    foreach(size IN LISTS rendered_sizes)
      list(APPEND themed "${ARG_OUTPUT_DIR}/frame-${size}.png=${size}x${size}/apps/${ARG_THEME_NAME}.png")
    endforeach()
    list(APPEND themed "${ARG_SVG}=scalable/apps/${ARG_THEME_NAME}.svg")
    foreach(pair IN LISTS themed)
      string(REPLACE "=" ";" pair "${pair}")
      list(GET pair 0 source)
      list(GET pair 1 name)
      set(target_file "${ARG_THEME_DIR}/${name}")
      get_filename_component(target_folder "${target_file}" DIRECTORY)
      add_custom_command(
        OUTPUT "${target_file}"
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${target_folder}"
        COMMAND "${CMAKE_COMMAND}" -E copy "${source}" "${target_file}"
        DEPENDS "${source}"
        VERBATIM)
      list(APPEND outputs "${target_file}")
    endforeach()
  endif()

  add_custom_target(${ARG_TARGET} ALL DEPENDS ${outputs})
  set(${ARG_ICO_VARIABLE} "${ico}" PARENT_SCOPE)
endfunction()
