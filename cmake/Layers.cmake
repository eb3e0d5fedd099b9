# The layers of src/ and what each may include: the one table of the program's architecture
# (ARCHITECTURE.md draws it). A folder's code sees only its own folder and the folders listed for
# it: each library target gets an include root in the build tree that links those folders and no
# others, so an include that reaches up or sideways fails to compile. A platform adapter (a
# subfolder of policy, of a feature or of the shell) also sees the shell and the GLib handle owners
# (glib), which only the shell and the adapters see. Adapters are hidden from everything but
# themselves and the composition root (main), which sees everything and which nothing sees: a
# folder's own logic cannot include its adapters, main picks them.

include(CheckRelativeIncludes)
talvane_check_relative_includes("${PROJECT_SOURCE_DIR}")

set(TALVANE_LAYER_FOLDERS base glib url context bridge policy capture notifications downloads taskbar updates shell main)

set(talvane_layer_base base)
set(talvane_layer_url base url)
set(talvane_layer_glib base glib)
set(talvane_layer_context base url context)
set(talvane_layer_bridge base url context bridge)
set(talvane_layer_policy ${talvane_layer_bridge} policy)
foreach(feature capture notifications downloads taskbar updates)
  set(talvane_layer_${feature} ${talvane_layer_bridge} ${feature})
endforeach()
set(talvane_layer_shell ${talvane_layer_bridge} glib shell)
set(talvane_layer_main ${TALVANE_LAYER_FOLDERS})

# The folders that code in the current source directory may include, into OUT_FOLDERS; the name
# of its include root, into OUT_KEY; and which adapter subfolders it sees, into OUT_ADAPTERS: ALL,
# or the adapter's own subfolder ("updates/curl"), or nothing. Directories outside src/ (tests,
# benchmarks) are not layered and see everything.
function(talvane_layer_of_current_dir out_folders out_key out_adapters)
  file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}/src" "${CMAKE_CURRENT_SOURCE_DIR}")
  if(rel MATCHES "^\\.\\./" OR rel STREQUAL "..")
    set(${out_folders} ${talvane_layer_main} PARENT_SCOPE)
    set(${out_key} unlayered PARENT_SCOPE)
    set(${out_adapters} ALL PARENT_SCOPE)
    return()
  endif()
  string(REPLACE "/" ";" parts "${rel}")
  list(GET parts 0 folder)
  if(NOT folder IN_LIST TALVANE_LAYER_FOLDERS)
    message(FATAL_ERROR "src/${folder} has no place in the layer table (cmake/Layers.cmake)")
  endif()
  set(folders ${talvane_layer_${folder}})
  list(LENGTH parts depth)
  set(adapters "")
  if(folder STREQUAL "main")
    set(adapters ALL)
  elseif(depth GREATER 1)
    list(GET parts 1 subfolder)
    set(adapters "${folder}/${subfolder}")
    if(NOT folder STREQUAL "shell")
      list(APPEND folders glib shell)
    endif()
  endif()
  string(REPLACE "/" "-" key "${rel}")
  set(${out_folders} ${folders} PARENT_SCOPE)
  set(${out_key} ${key} PARENT_SCOPE)
  set(${out_adapters} ${adapters} PARENT_SCOPE)
endfunction()

# Removes one entry of an include root: a link (never what it points to) or a folder of links.
function(talvane_layer_remove_entry path)
  if(IS_SYMLINK "${path}")
    file(REMOVE "${path}")
  elseif(IS_DIRECTORY "${path}")
    file(REMOVE_RECURSE "${path}")
  endif()
endfunction()

# Fills the include root ROOT for code that sees FOLDERS and the adapter subfolders ADAPTERS (see
# talvane_layer_of_current_dir). A folder seen with all its adapters is one link; otherwise it is
# a folder of links to its files (the listing is re-read when a file comes or goes) plus a link
# to the one adapter subfolder this code is. Generated headers are linked by folder: the build
# writes them after configuration, and no adapter generates a header.
function(talvane_layer_fill_root root folders adapters)
  foreach(folder ${TALVANE_LAYER_FOLDERS})
    foreach(kind src gen)
      talvane_layer_remove_entry("${root}/${kind}/${folder}")
    endforeach()
    if(NOT folder IN_LIST folders)
      continue()
    endif()
    file(CREATE_LINK "${PROJECT_BINARY_DIR}/src/${folder}" "${root}/gen/${folder}" SYMBOLIC)
    set(origin "${PROJECT_SOURCE_DIR}/src/${folder}")
    if(adapters STREQUAL "ALL")
      file(CREATE_LINK "${origin}" "${root}/src/${folder}" SYMBOLIC)
      continue()
    endif()
    file(MAKE_DIRECTORY "${root}/src/${folder}")
    file(GLOB files LIST_DIRECTORIES false CONFIGURE_DEPENDS "${origin}/*")
    foreach(file ${files})
      get_filename_component(name "${file}" NAME)
      file(CREATE_LINK "${file}" "${root}/src/${folder}/${name}" SYMBOLIC)
    endforeach()
    if(adapters MATCHES "^${folder}/")
      file(CREATE_LINK "${PROJECT_SOURCE_DIR}/src/${adapters}" "${root}/src/${adapters}" SYMBOLIC)
    endif()
  endforeach()
endfunction()

# Puts TARGET's layer include root on its include path with SCOPE (PUBLIC, PRIVATE or INTERFACE)
# and records its folder, so that the link check below can refuse a dependency on a higher layer.
# The root holds the sources and the generated headers of each visible folder; the targets of one
# directory share it, filled once per configuration.
function(talvane_layer_includes target scope)
  talvane_layer_of_current_dir(folders key adapters)
  set(root "${PROJECT_BINARY_DIR}/layers/${key}")
  get_property(filled GLOBAL PROPERTY TALVANE_LAYER_ROOTS_FILLED)
  if(NOT key IN_LIST filled)
    file(MAKE_DIRECTORY "${root}/src" "${root}/gen")
    talvane_layer_fill_root("${root}" "${folders}" "${adapters}")
    set_property(GLOBAL APPEND PROPERTY TALVANE_LAYER_ROOTS_FILLED ${key})
  endif()
  target_include_directories(${target} ${scope} "${root}/src" "${root}/gen")
  file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}/src" "${CMAKE_CURRENT_SOURCE_DIR}")
  if(NOT rel MATCHES "^\\.\\.")
    string(REPLACE "/" ";" parts "${rel}")
    list(GET parts 0 folder)
    set_target_properties(${target} PROPERTIES TALVANE_LAYER_FOLDER "${folder}" TALVANE_LAYER_SEES "${folders}")
    set_property(GLOBAL APPEND PROPERTY TALVANE_LAYERED_TARGETS ${target})
  endif()
endfunction()

# Fails configuration when a layered target links a library of a folder its layer may not
# include: the dependency would hand it that folder's include root. Runs once every target exists.
function(talvane_check_layer_links)
  get_property(targets GLOBAL PROPERTY TALVANE_LAYERED_TARGETS)
  foreach(target ${targets})
    get_target_property(sees ${target} TALVANE_LAYER_SEES)
    get_target_property(links ${target} LINK_LIBRARIES)
    get_target_property(interface_links ${target} INTERFACE_LINK_LIBRARIES)
    foreach(dependency IN LISTS links interface_links)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" dependency "${dependency}")
      if(NOT TARGET "${dependency}")
        continue()
      endif()
      get_target_property(folder ${dependency} TALVANE_LAYER_FOLDER)
      if(folder AND NOT folder IN_LIST sees)
        message(FATAL_ERROR "${target} links ${dependency} of src/${folder}, a layer it may not use "
                            "(cmake/Layers.cmake)")
      endif()
    endforeach()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY "${PROJECT_SOURCE_DIR}" CALL talvane_check_layer_links)
