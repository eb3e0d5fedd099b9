#!/usr/bin/env bash
# The voice buttons on the dock entry of the real program, with the test as the dock. Run
#   tests/support/rig/run --pages tests/e2e/voice/pages -- tests/support/x11-session -- \
#     voice_dock_test.sh TALVANE_BINARY ICON_DIR
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
talvane=$1 icons=$2
work="${X11_SESSION_DIR:?run inside tests/support/x11-session}/voice-dock-test"
mkdir -p "$work"
: "${RIG_CONTROL:?run inside tests/support/rig/run}"
# The page's title is read through the accessibility bus (the window's is always "Talvane").
unset NO_AT_BRIDGE
if ! /usr/bin/python3 -c 'import gi' 2>/dev/null; then
  echo "FAIL: python3-gi is not installed (scripts/setup-deps)" >&2
  exit 1
fi
exec /usr/bin/python3 "$here/voice_dock.py" "$talvane" "$icons" "$work"
