# Helpers for tests that watch a program from outside through X11 and D-Bus, inside
# tests/support/x11-session. Source it from bash; every wait is bounded.

# wait_until SECONDS command...: polls every 0.1 s until the command succeeds.
wait_until() {
  local deadline=$((SECONDS + $1)); shift
  until "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

# stays_false_for SECONDS command...: holds that the command keeps failing for SECONDS (which may
# be fractional), polling every 0.1 s; returns 1 the moment it succeeds, so a check that something
# did not happen fails as soon as it does.
stays_false_for() {
  local until_us now_us
  until_us=$(awk -v now="${EPOCHREALTIME/,/.}" -v d="$1" 'BEGIN { printf "%.0f", (now + d) * 1000000 }'); shift
  while :; do
    "$@" >/dev/null 2>&1 && return 1
    now_us=${EPOCHREALTIME/[.,]/}
    [ "$now_us" -lt "$until_us" ] || return 0
    sleep 0.1
  done
}

# A failure that says what it is: no failed step is reported after it (e2e.sh).
fail() { failed_step_reported=1; echo "FAIL: $*" >&2; exit 1; }

# The mapped top-level windows of a process (the GDK leader window is never mapped). xdotool's
# search ends on an X error, with part of the list or none, when a window of any client goes away
# while it walks the tree: it is asked again then. No window at all is a status of 1, said silently.
visible_windows_of() {
  local try found
  for try in 1 2 3 4 5; do
    if found=$(xdotool search --onlyvisible --pid "$1" 2>&1); then
      echo "$found"
      return 0
    fi
    case $found in
      *"X Error"*) sleep 0.05 ;;
      *) return 0 ;;
    esac
  done
  return 0
}

# All client windows of a process, mapped or not, that the window manager manages.
managed_windows_of() {
  local pid=$1 id
  for id in $(xprop -root _NET_CLIENT_LIST | grep -o '0x[0-9a-f]*'); do
    xprop -id "$id" _NET_WM_PID 2>/dev/null | grep -q "= $pid\$" && echo $((id))
  done
  return 0
}

has_visible_window() { [ -n "$(visible_windows_of "$1")" ]; }
is_viewable() { xwininfo -id "$1" | grep -q 'Map State: IsViewable'; }
is_unmapped() { xwininfo -id "$1" | grep -q 'Map State: IsUnMapped'; }
is_iconic() { xprop -id "$1" WM_STATE | grep -q 'window state: Iconic'; }
window_title() { xprop -id "$1" _NET_WM_NAME | sed -n 's/^_NET_WM_NAME(UTF8_STRING) = "\(.*\)"$/\1/p'; }
# The ICCCM name, which task switchers without EWMH read.
window_wm_name() { xprop -id "$1" WM_NAME | sed -n 's/^WM_NAME([A-Z_]*) = "\(.*\)"$/\1/p'; }
# The title of the page in a program's web view, read through the accessibility bus (the window's
# own names are the program's and say nothing about the page). The program must have been started
# with the accessibility bridge on: NO_AT_BRIDGE unset.
page_title() { timeout 20 /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/page_title.py" "$1"; }
page_title_is() { [ "$(page_title "$1")" = "$2" ]; }
# Both names of the window are the program's, "Talvane", whatever its page is called.
expect_program_names() {
  [ "$(window_title "$1")" = Talvane ] || fail "_NET_WM_NAME is '$(window_title "$1")'"
  [ "$(window_wm_name "$1")" = Talvane ] || fail "WM_NAME is '$(window_wm_name "$1")'"
}
active_window() { printf '%d\n' "$(xprop -root _NET_ACTIVE_WINDOW | grep -o '0x[0-9a-f]*' | head -1)"; }
is_active() { [ "$(active_window)" = "$1" ]; }
geometry_of() {  # prints "X Y WIDTH HEIGHT"
  xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}'
}
has_size() {  # has_size WINDOW WIDTH HEIGHT
  local width height
  read -r _ _ width height < <(geometry_of "$1")
  [ "$width" -eq "$2" ] && [ "$height" -eq "$3" ]
}
# A process that has ended, or ended and not yet been waited for (its parent is often the test).
process_gone() {
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null) || return 0
  [[ $state == Z* ]]
}
screen_size() { xwininfo -root | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w, h}'; }

# The window has painted something besides its background colour.
has_painted() { [ "$(import -silent -window "$1" png:- 2>/dev/null | convert - -format %k info:)" -gt 8 ]; }

# StatusNotifierItems registered with the watcher, one a line.
tray_items() {
  gdbus call --session --dest org.kde.StatusNotifierWatcher --object-path /StatusNotifierWatcher \
    --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher RegisteredStatusNotifierItems \
    | grep -o "'[^']*'" | tr -d "'"
}
tray_item_count() { tray_items | grep -c . || true; }
has_tray_item() { [ "$(tray_item_count)" -ge 1 ]; }

# An item's bus name and object path (the watcher lists "name" or "name/path").
tray_bus_name() { echo "${1%%/*}"; }
tray_object_path() { case "$1" in */*) echo "/${1#*/}" ;; *) echo /StatusNotifierItem ;; esac; }

tray_call() {  # tray_call ITEM METHOD ARGS...
  local item=$1 method=$2; shift 2
  gdbus call --session --dest "$(tray_bus_name "$item")" --object-path "$(tray_object_path "$item")" \
    --method "org.kde.StatusNotifierItem.$method" "$@"
}

tray_menu_path() {
  gdbus call --session --dest "$(tray_bus_name "$1")" --object-path "$(tray_object_path "$1")" \
    --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem Menu \
    | grep -o "'/[^']*'" | tr -d "'"
}

# The menu's top-level items, one a line: "ID<TAB>separator" or "ID<TAB>label<TAB>enabled".
tray_menu_items() {
  local item=$1
  gdbus call --session --dest "$(tray_bus_name "$item")" --object-path "$(tray_menu_path "$item")" \
    --method com.canonical.dbusmenu.GetLayout 0 1 '[]' | python3 -c '
import re, sys
text = sys.stdin.read()
for match in re.finditer(r"<\((\d+), \{([^}]*)\}", text):
    item_id, props = match.group(1), match.group(2)
    if "separator" in props:
        print(f"{item_id}\tseparator")
        continue
    label = re.search(r"\x27label\x27: <\x27([^\x27]*)\x27>", props)
    enabled = "false" if re.search(r"\x27enabled\x27: <false>", props) else "true"
    text_of_label = label.group(1) if label else ""
    print(f"{item_id}\t{text_of_label}\t{enabled}")
'
}

tray_menu_click() {  # tray_menu_click ITEM MENU_ITEM_ID
  gdbus call --session --dest "$(tray_bus_name "$1")" --object-path "$(tray_menu_path "$1")" \
    --method com.canonical.dbusmenu.Event "$2" clicked '<int32 0>' 0
}

# Clicks "Quit Talvane" in the menu of the first tray item.
quit_from_tray() {
  local item quit_id
  wait_until 20 has_tray_item || fail "no tray item"
  item=$(tray_items | head -1)
  quit_id=$(tray_menu_items "$item" | awk -F'\t' '$2 == "Quit Talvane" {print $1}')
  [ -n "$quit_id" ] || fail "no Quit item: $(tray_menu_items "$item")"
  tray_menu_click "$item" "$quit_id" >/dev/null
}

# Ends a process that a test started: TERM, then KILL if it has not gone within 10 s.
stop_process() {
  [ -n "$1" ] || return 0
  kill "$1" 2>/dev/null || true
  wait_until 10 bash -c "! kill -0 $1" || kill -KILL "$1" 2>/dev/null || true
}

# The program started from here on runs with GTK's accessibility bridge (NO_AT_BRIDGE unset), for
# the checks that read it through the accessibility bus. The bridge keeps allocations for the life
# of the process, which the leak suppressions match by library (tests/sanitizers/lsan.supp); those
# it makes through GLib, which has no frame pointers, only on whole allocation stacks, which an
# AddressSanitizer build of the program then collects.
with_accessibility_bridge() {
  unset NO_AT_BRIDGE
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}fast_unwind_on_malloc=0"
}

# For exit paths, once the program has been stopped: a sanitizer build's report on the program's
# standard error ($work/stderr) fails the test, whatever the checks said.
fail_on_sanitizer_report() {
  if [ -s "$work/stderr" ] && grep -qE '^(==[0-9]+==ERROR: |SUMMARY: [A-Za-z]+Sanitizer|WARNING: ThreadSanitizer)|runtime error: ' "$work/stderr"; then
    cat "$work/stderr" >&2
    echo "FAIL: the program's sanitizer report is above" >&2
    exit 1
  fi
}

# An EXIT trap for scripts that start the program with launch_program: stops it, and on a failure
# first shows the last lines it wrote to standard error. A sanitizer report fails the test too.
# Called from a script's own exit path, it takes the script's status as its argument.
stop_launched_program() {
  local status=${1:-$?}
  stop_process "$program_pid"
  fail_on_sanitizer_report
  if [ "$status" -ne 0 ] && [ -s "$work/stderr" ]; then tail -n 20 "$work/stderr" >&2; fi
}

# Starts the program (its output into $work/stdout and $work/stderr) and waits for its window:
# sets program_pid and main_window.
launch_program() {  # launch_program BINARY
  "$1" >"$work/stdout" 2>"$work/stderr" &
  program_pid=$!
  wait_until 30 has_visible_window "$program_pid" || { cat "$work/stderr" >&2; fail "no window appeared"; }
  main_window=$(visible_windows_of "$program_pid" | head -1)
}
