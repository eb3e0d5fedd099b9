#!/usr/bin/env bash
# The voice buttons on the dock entry of the real program, with the test as the dock. Run
#   tests/support/rig/run --pages tests/e2e/voice/pages -- tests/support/x11-session -- \
#     voice_dock_test.sh TALVANE_BINARY ICON_DIR
# shellcheck source-path=SCRIPTDIR source=../../support/e2e.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../support/e2e.sh"
talvane=$1 icons=$2
rig_begin voice-dock-test
# The page's title is read through the accessibility bus (the window's is always "Talvane").
with_accessibility_bridge
/usr/bin/python3 -c 'import gi' 2>/dev/null || fail "python3-gi is not installed (scripts/setup-deps)"
exec /usr/bin/python3 "$here/voice_dock.py" "$talvane" "$icons" "$work"
