#!/usr/bin/env bash
# The program from outside, as a user and a desktop see it: windows through X11, the tray through
# D-Bus, exit codes and standard error. Run inside tests/support/x11-session:
#   program_test.sh CASE TALVANE_BINARY NO_ICON_BINARY ARTIFACT_DIR PROBE_PAGE_BINARY
# PROBE_PAGE_BINARY is the program with a launcher page of the tests' own (tests/main/probe_page)
# that writes what it sees into its document title, which the tests read through the
# accessibility bus (the window's own title stays "Talvane").
# shellcheck source-path=SCRIPTDIR source=../support/e2e.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/e2e.sh"

case_name=$1 talvane=$2 talvane_no_icon=$3 artifacts=$4 talvane_probe_page=$5
e2e_begin program-test
# A profile of its own, so the user's (or another test's) data is never touched.
export XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" XDG_CONFIG_HOME="$work/config"
with_accessibility_bridge

stop_program() {
  stop_process "$program_pid"
  fail_on_sanitizer_report
}
trap stop_program EXIT

# start_program [BINARY]: the program under test, by default the real one.
start_program() {
  launch_program "${1:-$talvane}"
  wait_until 20 has_tray_item || fail "no tray item was registered"
  tray_item=$(tray_items | head -1)
}

# A second launch: exit code 0 within a few seconds, and no window of its own.
second_launch() {
  local second status=0
  timeout 15 "$talvane" "$@" >"$work/second.out" 2>&1 &
  second=$!
  wait "$second" || status=$?
  [ "$status" -eq 0 ] || { cat "$work/second.out" >&2; fail "second launch exited with $status"; }
}

expect_shown_and_focused() {
  wait_until 10 is_viewable "$main_window" || fail "$1: window not mapped"
  wait_until 10 bash -c "! xprop -id $main_window WM_STATE | grep -q Iconic" || fail "$1: window still iconic"
  wait_until 10 is_active "$main_window" || fail "$1: window not focused (active: $(active_window))"
}

case "$case_name" in
starts_with_one_centred_frameless_window_and_a_tray_item)
  start_program
  [ "$(visible_windows_of "$program_pid" | wc -l)" -eq 1 ] || fail "more than one window"
  read -r x y width height < <(geometry_of "$main_window")
  read -r screen_width screen_height < <(screen_size)
  [ "$width" -eq 1280 ] && [ "$height" -eq 850 ] || fail "size ${width}x${height}"
  [ "$x" -eq $(((screen_width - 1280) / 2)) ] && [ "$y" -eq $(((screen_height - 850) / 2)) ] \
    || fail "not centred: at $x,$y on ${screen_width}x${screen_height}"
  xprop -id "$main_window" WM_NORMAL_HINTS | grep -q 'program specified minimum size: 780 by 600' \
    || fail "minimum size hint: $(xprop -id "$main_window" WM_NORMAL_HINTS)"
  # Motif hints: flags has MWM_HINTS_DECORATIONS (2) and decorations is 0.
  xprop -id "$main_window" _MOTIF_WM_HINTS | grep -q '= 0x2, 0x0,' \
    || fail "window is decorated: $(xprop -id "$main_window" _MOTIF_WM_HINTS)"
  expect_program_names "$main_window"
  # Asked to shrink below its minimum size, the window manager stops it at that size.
  xdotool windowsize "$main_window" 400 300
  wait_until 10 has_size "$main_window" 780 600 || fail "not held at its minimum: $(geometry_of "$main_window")"
  [ "$(tray_item_count)" -eq 1 ] || fail "tray items: $(tray_items)"
  # The page runs in WebKit's sandboxed web process.
  pgrep -f 'bwrap .*WebKitWebProcess' >/dev/null || fail "the web process is not sandboxed"
  stays_false_for 2 process_gone "$program_pid" || fail "the program did not keep running"
  ;;

second_launch_exits_0_and_brings_the_window_back)
  start_program
  wait_until 20 has_painted "$main_window" || fail "page never painted"
  # From minimized.
  xdotool windowminimize "$main_window"
  wait_until 10 is_iconic "$main_window" || fail "could not minimize"
  second_launch https://elsewhere.example/ some-file.txt
  expect_shown_and_focused "after minimize"
  # From hidden to the tray.
  wmctrl -i -c "$main_window"
  wait_until 10 is_unmapped "$main_window" || fail "close did not hide"
  second_launch
  expect_shown_and_focused "after hide"
  # From minimized, then hidden.
  xdotool windowminimize "$main_window"
  wait_until 10 is_iconic "$main_window" || fail "could not minimize"
  wmctrl -i -c "$main_window"
  wait_until 10 is_unmapped "$main_window" || fail "close did not hide"
  second_launch
  expect_shown_and_focused "after minimize and hide"
  # Still one program window, one tray item, and the arguments opened nothing.
  [ "$(xdotool search --onlyvisible --name 'Talvane' | wc -l)" -eq 1 ] || fail "a second window appeared"
  [ "$(tray_item_count)" -eq 1 ] || fail "tray items: $(tray_items)"
  [[ "$(page_title "$program_pid")" == Talvane* ]] || fail "page changed: $(page_title "$program_pid")"
  kill -0 "$program_pid" || fail "the running program ended"
  ;;

close_hides_tray_brings_back_and_quit_exits_0)
  # The probe page, since only it reports the window-hidden event where a test can see it.
  start_program "$talvane_probe_page"
  wait_until 20 has_painted "$main_window" || fail "page never painted"
  # The tray menu is exactly: Show Talvane, a separator, Quit Talvane.
  mapfile -t items < <(tray_menu_items "$tray_item")
  [ "${#items[@]}" -eq 3 ] || fail "menu items: ${items[*]}"
  [[ "${items[0]}" == *$'\tShow Talvane\ttrue' ]] || fail "first item: ${items[0]}"
  [[ "${items[1]}" == *$'\tseparator' ]] || fail "second item: ${items[1]}"
  [[ "${items[2]}" == *$'\tQuit Talvane\ttrue' ]] || fail "third item: ${items[2]}"
  quit_id=${items[2]%%$'\t'*}

  # Close as the window manager does (WM_DELETE_WINDOW): hidden, still running, page told.
  wait_until 10 page_title_is "$program_pid" "Talvane at talvane://localhost/index.html under its policy" \
    || fail "first page: '$(page_title "$program_pid")'"
  wmctrl -i -c "$main_window"
  wait_until 10 is_unmapped "$main_window" || fail "close did not hide the window"
  stays_false_for 1 process_gone "$program_pid" || fail "closing ended the program"
  [ "$(tray_item_count)" -eq 1 ] || fail "tray item gone after close"

  # The tray's Activate (a left click) brings the same page back, which heard the event once while
  # hidden. (A hidden window's page is not on the accessibility bus, so it is read once shown.)
  tray_call "$tray_item" Activate 0 0 >/dev/null
  expect_shown_and_focused "after Activate"
  wait_until 10 page_title_is "$program_pid" "Talvane (mevoke:window-hidden 1)" \
    || fail "page did not hear mevoke:window-hidden, or was reloaded: '$(page_title "$program_pid")'"

  # A right click (ContextMenu) changes nothing.
  wmctrl -i -c "$main_window"
  wait_until 10 is_unmapped "$main_window" || fail "second close did not hide"
  tray_call "$tray_item" ContextMenu 0 0 >/dev/null || true
  stays_false_for 1 is_viewable "$main_window" || fail "a right click showed the window"

  # "Quit Talvane" ends the process with code 0.
  tray_menu_click "$tray_item" "$quit_id" >/dev/null
  status=0
  timeout 15 tail --pid="$program_pid" -f /dev/null || fail "Quit did not end the program"
  wait "$program_pid" || status=$?
  program_pid=""
  [ "$status" -eq 0 ] || fail "Quit exited with $status"
  ;;

missing_tray_icon_ends_startup_with_101)
  status=0
  timeout 30 "$talvane_no_icon" >"$work/stdout" 2>"$work/stderr" || status=$?
  [ "$status" -eq 101 ] || { cat "$work/stderr" >&2; fail "exit code $status"; }
  grep -qx "Failed to setup app: error encountered during setup hook: Missing Talvane tray icon" "$work/stderr" \
    || { cat "$work/stderr" >&2; fail "no setup failure line"; }
  [ -z "$(xdotool search --onlyvisible --name 'Talvane' 2>/dev/null)" ] || fail "a window was created"
  [ "$(tray_item_count)" -eq 0 ] || fail "a tray item was registered"
  ;;

saves_a_screenshot_of_the_started_window)
  start_program
  wait_until 30 has_painted "$main_window" || fail "page never painted"
  mkdir -p "$artifacts"
  import -silent -window root "$artifacts/talvane-started.png"
  [ -s "$artifacts/talvane-started.png" ] || fail "no screenshot"
  echo "screenshot: $artifacts/talvane-started.png"
  ;;

shows_its_first_page_from_the_local_origin_under_the_page_policy)
  # The page's inline script runs only if the served policy lists its hash, and the policy refuses
  # a second inline script that it does not list.
  start_program "$talvane_probe_page"
  wait_until 20 page_title_is "$program_pid" "Talvane at talvane://localhost/index.html under its policy" \
    || fail "first page: '$(page_title "$program_pid")'"
  # The page named itself; the window keeps the program's name.
  expect_program_names "$main_window"
  ;;

*)
  fail "unknown case $case_name"
  ;;
esac
echo "PASS: $case_name"
