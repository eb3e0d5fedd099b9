#!/usr/bin/env bash
# The voice buttons reach a real dock, plank, that starts after the program has announced its
# quicklist and so missed every announcement made so far. Run
#   tests/support/rig/run --pages tests/e2e/voice/pages -- tests/support/x11-session -- \
#     voice_plank_test.sh TALVANE_BINARY DESKTOP_ENTRY
# Plank matches the announcement to the program through the desktop entry DESKTOP_ENTRY (the one
# that is installed), and reads the menu once it has: dbus-monitor watches for that read.
# shellcheck source-path=SCRIPTDIR source=../../support/e2e.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../support/e2e.sh"
talvane=$1 entry=$2
rig_begin voice-plank-test
need_tools plank dbus-monitor dbus-update-activation-environment
/usr/bin/python3 -c 'import gi' 2>/dev/null || fail "python3-gi is not installed (scripts/packages.txt)"

# As if installed: the entry in a system data folder (plank looks only there), and the program on
# PATH under the entry's Exec. BAMF, which plank asks which application a window belongs to, is
# started by the bus: it gets both from the bus's activation environment.
mkdir -p "$work/system/applications" "$work/bin"
cp "$entry" "$work/system/applications/"
ln -s "$(realpath "$talvane")" "$work/bin/talvane"
export XDG_DATA_DIRS="$work/system:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}" PATH="$work/bin:$PATH"
dbus-update-activation-environment XDG_DATA_DIRS="$XDG_DATA_DIRS" PATH="$PATH"
talvane=talvane
# Plank's settings live in memory; its launchers and caches, like the program's profile, in $work.
export XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" GSETTINGS_BACKEND=memory
trap 'status=$?; stop_launched_program "$status"; stop_groups' EXIT

# Plank takes com.canonical.Unity as it starts, and the program announces its quicklist at once
# to a dock that takes that name. Held here, the name never goes to plank: only the program's
# own repeated announcements can reach it.
setsid /usr/bin/python3 -c '
from gi.repository import Gio, GLib
Gio.bus_own_name(Gio.BusType.SESSION, "com.canonical.Unity", Gio.BusNameOwnerFlags.NONE, None, None, None)
GLib.MainLoop().run()' >"$work/name.log" 2>&1 &
groups+=($!)
wait_until 10 bus_has_owner com.canonical.Unity || fail "the dock's name was not taken"

setsid dbus-monitor --session "type='method_call',member='GetLayout'" "type='method_return'" \
  >"$work/monitor.log" 2>&1 &
groups+=($!)
wait_until 10 grep -q NameLost "$work/monitor.log" || fail "dbus-monitor did not start: $(cat "$work/monitor.log")"

start_program
# The page sets the voice state (connected and muted): the last change it makes.
wait_until 60 has_step connected a || fail "the page did not report its voice state"

setsid plank >"$work/plank.log" 2>&1 &
plank_pid=$!
groups+=("$plank_pid")
plank_read() { /usr/bin/python3 "$here/plank_read_the_menu.py" "$work/monitor.log" "$plank_pid"; }
wait_until 60 plank_read || {
  plank_read || true
  tail -n 20 "$work/plank.log" >&2
  fail "plank did not read the quicklist with the voice items"
}
echo "PASS: plank started after the program shows the voice items"
