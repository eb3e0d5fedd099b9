# Build-time settings of the program. Everything that names an official site is derived from the
# two host names below; the update-signature key is the maker's public key (never a secret key).

# The version is the project's (CMakeLists.txt); the release date goes with it into the AppStream
# metadata (packaging/), so the two change together.
set(TALVANE_VERSION "${PROJECT_VERSION}" CACHE INTERNAL "The version every part of the program reports")
set(TALVANE_RELEASE_DATE "2026-12-17" CACHE INTERNAL "The date of the release TALVANE_VERSION")
# Where the build lays out the application icon as the hicolor icon theme holds it.
set(TALVANE_ICON_THEME_DIR "${PROJECT_BINARY_DIR}/share/icons/hicolor")

set(TALVANE_SITE_A_HOST "app.mevoke.example" CACHE STRING "Host of official site A")
set(TALVANE_SITE_B_HOST "web.mevoke.example" CACHE STRING "Host of official site B")

# The project's own minisign public key, as the 152-character base64 form of the two-line key file.
set(TALVANE_UPDATE_PUBKEY_FILE "${PROJECT_SOURCE_DIR}/src/context/update-signing.pub"
    CACHE FILEPATH "minisign public key file that every update must verify against")

include(OfficialHosts)
talvane_check_official_hosts()
