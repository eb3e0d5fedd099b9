#!/usr/bin/env bash
# Talvane installed as a new user would install it, seen by what desktops read: the desktop
# entry, the AppStream metadata, the icon theme and the window's class.
#   desktop_integration_test.sh CASE BUILD_DIR PREFIX VERSION THEME_ICON_LOOKUP TALVANE_BINARY
# The case "installs_into_a_fresh_prefix" installs the build into PREFIX (emptied first); the other
# cases read that prefix, but for the build tree's window icon, which starts TALVANE_BINARY. The
# cases that start the program run in tests/support/x11-session.
# shellcheck source-path=SCRIPTDIR source=../support/e2e.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/e2e.sh"

case_name=$1 build_dir=$2 prefix=$3 version=$4 theme_icon_lookup=$5 built_talvane=$6
app_id=net.embersole.mevoke
desktop_file="$prefix/share/applications/$app_id.desktop"
metainfo_file="$prefix/share/metainfo/$app_id.metainfo.xml"
icons="$prefix/share/icons"
icon_sizes=(16 24 32 48 64 128 256)

# desktop_key KEY: the value of KEY in the entry's [Desktop Entry] group.
desktop_key() {
  awk -F= -v key="$1" '/^\[/{group=$0} group=="[Desktop Entry]" && $1==key {print substr($0, length(key) + 2); exit}' \
    "$desktop_file"
}

# png_size FILE: "WIDTH HEIGHT" from the PNG header, or nothing when FILE is no PNG.
png_size() {
  [ "$(od -An -tx1 -N8 "$1" | tr -d ' \n')" = 89504e470d0a1a0a ] || return 0
  local bytes
  read -r -a bytes < <(od -An -tu1 -j16 -N8 "$1")
  echo $(((bytes[0] << 24) | (bytes[1] << 16) | (bytes[2] << 8) | bytes[3])) \
       $(((bytes[4] << 24) | (bytes[5] << 16) | (bytes[6] << 8) | bytes[7]))
}

# start_in_session BINARY: starts it with a fresh profile and waits for its window (main_window).
start_in_session() {
  work="${X11_SESSION_DIR:?run inside tests/support/x11-session}/desktop-integration"
  mkdir -p "$work"
  export XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" XDG_CONFIG_HOME="$work/config" NO_AT_BRIDGE=1
  program_pid=""
  trap stop_launched_program EXIT
  launch_program "$1"
}

# expect_window_icon SIZE...: the mapped window's _NET_WM_ICON holds the application icon at
# exactly these sizes, each the build's rendered picture of that size.
expect_window_icon() {
  /usr/bin/python3 "$here/window_icon_frames.py" "$main_window" "$build_dir/icons" "$@" \
    || fail "the window's icon is not the application icon at the sizes $*"
}

case "$case_name" in
installs_into_a_fresh_prefix)
  rm -rf "$prefix"
  cmake --install "$build_dir" --prefix "$prefix" >/dev/null
  for file in "$prefix/bin/talvane" "$desktop_file" "$metainfo_file" "$icons/hicolor/scalable/apps/$app_id.svg"; do
    [ -s "$file" ] || fail "not installed: $file"
  done
  for size in "${icon_sizes[@]}"; do
    [ -s "$icons/hicolor/${size}x${size}/apps/$app_id.png" ] || fail "no ${size}x${size} icon"
  done
  ;;

desktop_entry_and_metainfo_validate)
  desktop-file-validate "$desktop_file" || fail "desktop-file-validate refused $desktop_file"
  appstreamcli validate --no-net "$metainfo_file" || fail "appstreamcli refused $metainfo_file"
  [ "$(desktop_key Icon)" = "$app_id" ] || fail "Icon is '$(desktop_key Icon)'"
  [ "$(desktop_key Exec)" = talvane ] || fail "Exec is '$(desktop_key Exec)'"
  # The metadata names this entry and this build's version; the identity is the version block's.
  python3 - "$metainfo_file" "$app_id" "$version" <<'PY' || fail "metainfo does not describe this build"
import sys
import xml.etree.ElementTree as ET

path, app_id, version = sys.argv[1:]
root = ET.parse(path).getroot()
expected = {
    "id": app_id,
    "name": "Talvane",
    "developer_name": "Embersole",
    "launchable[@type='desktop-id']": app_id + ".desktop",
    "provides/binary": "talvane",
    "metadata_license": "FSFAP",
    "project_license": "LicenseRef-proprietary",
}
wrong = [f"{path_}={root.findtext(path_)!r}" for path_, value in expected.items() if root.findtext(path_) != value]
releases = root.findall("releases/release")
if [r.get("version") for r in releases] != [version] or not releases[0].get("date"):
    wrong.append(f"releases={[r.attrib for r in releases]}")
if root.find("content_rating[@type='oars-1.1']") is None:
    wrong.append("no OARS content rating")
for line in wrong:
    print(line, file=sys.stderr)
sys.exit(1 if wrong else 0)
PY
  ;;

every_icon_size_is_installed_at_its_pixel_size)
  for size in "${icon_sizes[@]}"; do
    png="$icons/hicolor/${size}x${size}/apps/$app_id.png"
    [ "$(png_size "$png")" = "$size $size" ] || fail "$png is '$(png_size "$png")', not $size x $size"
  done
  svg="$icons/hicolor/scalable/apps/$app_id.svg"
  rsvg-convert --width 48 --height 48 --format png "$svg" >"$prefix/.scalable-check.png" \
    || fail "$svg does not render"
  [ "$(png_size "$prefix/.scalable-check.png")" = "48 48" ] || fail "$svg renders wrongly"
  ;;

the_gtk_theme_lookup_finds_the_icon)
  # Each installed size is found as itself; sizes in between still find an installed file.
  output=$("$theme_icon_lookup" "$icons" "$app_id" "${icon_sizes[@]}" 20 96 512) \
    || fail "the lookup missed a size: $output"
  for size in "${icon_sizes[@]}"; do
    grep -qxF "$size $icons/hicolor/${size}x${size}/apps/$app_id.png" <<<"$output" \
      || fail "size $size: $(grep "^$size " <<<"$output")"
  done
  for size in 20 96 512; do
    grep -q "^$size $icons/hicolor/[^ ]*/apps/$app_id\.\(png\|svg\)\$" <<<"$output" \
      || fail "size $size: $(grep "^$size " <<<"$output")"
  done
  # A name the prefix does not hold is not found: the lookup tells them apart.
  if "$theme_icon_lookup" "$icons" "$app_id-absent" 48 >/dev/null; then fail "found an icon that is not installed"; fi
  ;;

window_class_is_the_entry_startup_wm_class)
  start_in_session "$prefix/bin/talvane"
  wm_class=$(xprop -id "$main_window" WM_CLASS)
  expected="WM_CLASS(STRING) = \"$app_id\", \"$(desktop_key StartupWMClass)\""
  [ "$(desktop_key StartupWMClass)" = "$app_id" ] || fail "StartupWMClass is '$(desktop_key StartupWMClass)'"
  [ "$wm_class" = "$expected" ] || fail "$wm_class; the entry expects $expected"
  ;;

the_installed_window_carries_the_icon_themes_application_icon)
  # Installed, the icon theme has the icon, and the window takes it by name: the theme's sizes,
  # 128 among them (which the program itself does not carry).
  XDG_DATA_DIRS="$prefix/share:/usr/share" start_in_session "$prefix/bin/talvane"
  expect_window_icon 16 24 32 48 64 128 256
  ;;

the_build_trees_window_carries_the_application_icon_it_was_built_with)
  # No icon theme has it: the window carries the pictures built into the program.
  XDG_DATA_DIRS=/usr/share start_in_session "$built_talvane"
  expect_window_icon 16 24 32 48 64 256
  ;;

*)
  fail "unknown case $case_name"
  ;;
esac
