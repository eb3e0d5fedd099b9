# Where the program's web-process extensions live. Installed: TALVANE_WEB_EXTENSIONS_INSTALL_DIR
# under the prefix. The program looks first at TALVANE_WEB_EXTENSIONS_FROM_PROGRAM, the same
# folder relative to its own executable (so a tree installed under any prefix, or the build tree,
# finds its own), then at the configured install location.
include(GNUInstallDirs)
set(TALVANE_WEB_EXTENSIONS_INSTALL_DIR "${CMAKE_INSTALL_LIBDIR}/talvane/web-extensions")
set(TALVANE_WEB_EXTENSIONS_INSTALLED "${CMAKE_INSTALL_PREFIX}/${TALVANE_WEB_EXTENSIONS_INSTALL_DIR}")
file(RELATIVE_PATH TALVANE_WEB_EXTENSIONS_FROM_PROGRAM "${CMAKE_INSTALL_FULL_BINDIR}" "${TALVANE_WEB_EXTENSIONS_INSTALLED}")

# The frame guard's module (src/policy/web_process), by its target's output name and file name.
set(TALVANE_FRAME_GUARD_NAME "talvane-frame-guard")
set(TALVANE_FRAME_GUARD_FILE "${CMAKE_SHARED_MODULE_PREFIX}${TALVANE_FRAME_GUARD_NAME}${CMAKE_SHARED_MODULE_SUFFIX}")
